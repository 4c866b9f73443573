/*
 * Translates plan units, plan periods and target sources between enum values, stored codes and
 * Arabic labels. One constant table per enum serves all three directions, so a code or label is
 * changed in one place. Reading falls back to a fixed value, while writing and labelling start
 * from an enum value.
 */
#include "base/core/models/reference_enums.h"

#include "base/core/models/coded_values.h"

namespace tarvesk {

namespace {

// A new unit needs a higher entry count here and a place in planUnitValues in the header.
constexpr CodedValues<PlanUnit, 2> planUnits{{
    {PlanUnit::trucks, u"trucks", u"عربيات"},
    {PlanUnit::tons, u"tons", u"طن"},
}};
static_assert(inDeclarationOrder(planUnits));

constexpr CodedValues<PlanPeriod, 3> planPeriods{{
    {PlanPeriod::monthly, u"monthly", u"شهري"},
    {PlanPeriod::contract, u"contract", u"عقد بمدة محددة"},
    {PlanPeriod::batch, u"batch", u"دفعة مفتوحة"},
}};
static_assert(inDeclarationOrder(planPeriods));

// The codes are what the database holds, so changing one makes rows already stored with it read as
// seed.
constexpr CodedValues<TargetSource, 3> targetSources{{
    {TargetSource::seed, u"seed", u"من السجلات الورقية"},
    {TargetSource::learned, u"learned", u"محسوب من التشغيلات السابقة"},
    {TargetSource::manual, u"manual", u"محدد يدوياً"},
}};
static_assert(inDeclarationOrder(targetSources));

}  // namespace

PlanUnit planUnitFromDb(QStringView db) { return findByDb(planUnits, db).value_or(PlanUnit::trucks); }

QString toDb(PlanUnit unit) { return entryOf(planUnits, unit).db.toString(); }

QString label(PlanUnit unit) { return entryOf(planUnits, unit).label.toString(); }

// An unknown period reads as monthly, with no sign that the code was not recognised.
PlanPeriod planPeriodFromDb(QStringView db) { return findByDb(planPeriods, db).value_or(PlanPeriod::monthly); }

QString toDb(PlanPeriod period) { return entryOf(planPeriods, period).db.toString(); }

QString label(PlanPeriod period) { return entryOf(planPeriods, period).label.toString(); }

TargetSource targetSourceFromDb(QStringView db) { return findByDb(targetSources, db).value_or(TargetSource::seed); }

QString toDb(TargetSource source) { return entryOf(targetSources, source).db.toString(); }

QString label(TargetSource source) { return entryOf(targetSources, source).label.toString(); }

}  // namespace tarvesk
