#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace tarvesk {

// Enumerations of the reference records, stored as fixed text codes. Reading a code gives the value
// with exactly that code; any other text, or a null one, gives the first value.

enum class PlanUnit { trucks, tons };

inline constexpr std::array<PlanUnit, 2> planUnitValues{PlanUnit::trucks, PlanUnit::tons};

PlanUnit planUnitFromDb(QStringView db);
QString toDb(PlanUnit unit);
QString label(PlanUnit unit);

enum class PlanPeriod { monthly, contract, batch };

inline constexpr std::array<PlanPeriod, 3> planPeriodValues{PlanPeriod::monthly, PlanPeriod::contract,
                                                            PlanPeriod::batch};

PlanPeriod planPeriodFromDb(QStringView db);
QString toDb(PlanPeriod period);
QString label(PlanPeriod period);

// Where a machine target's range came from.
enum class TargetSource { seed, learned, manual };

inline constexpr std::array<TargetSource, 3> targetSourceValues{TargetSource::seed, TargetSource::learned,
                                                                TargetSource::manual};

TargetSource targetSourceFromDb(QStringView db);
QString toDb(TargetSource source);
QString label(TargetSource source);

}  // namespace tarvesk
