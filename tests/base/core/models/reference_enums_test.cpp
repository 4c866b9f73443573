/*
 * Checks three enums that are stored as text codes and shown with Arabic labels. One template
 * compares an enum's value list with a table of expected codes and labels, and the last test feeds
 * texts that are no codes to all three parsers.
 */
#include "base/core/models/reference_enums.h"

#include <QList>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// One expected entry. Its position in the table matters, because expectTable compares it with the
// value at the same index.
template <typename E>
struct Row {
    E value;
    QString db;
    QString label;
};

// Each value's code and label, its place in the value list, and that its code reads back to it.
template <typename E, std::size_t N, typename FromDb>
void expectTable(const std::array<E, N>& values, const QList<Row<E>>& table, FromDb fromDb) {
    // A value added to the list without a table row fails here. ASSERT also leaves the function,
    // so the loop cannot index past the end of a shorter list.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row<E>& row = table[i];
        EXPECT_EQ(values[static_cast<std::size_t>(i)], row.value);
        EXPECT_EQ(toDb(row.value), row.db);
        EXPECT_EQ(label(row.value), row.label);
        EXPECT_EQ(fromDb(row.db), row.value);
    }
}

TEST(ReferenceEnumsTest, PlanUnit) {
    expectTable<PlanUnit>(
        planUnitValues,
        {{PlanUnit::trucks, "trucks", QStringLiteral(u"عربيات")}, {PlanUnit::tons, "tons", QStringLiteral(u"طن")}},
        planUnitFromDb);
}

TEST(ReferenceEnumsTest, PlanPeriod) {
    expectTable<PlanPeriod>(planPeriodValues,
                            {{PlanPeriod::monthly, "monthly", QStringLiteral(u"شهري")},
                             {PlanPeriod::contract, "contract", QStringLiteral(u"عقد بمدة محددة")},
                             {PlanPeriod::batch, "batch", QStringLiteral(u"دفعة مفتوحة")}},
                            planPeriodFromDb);
}

TEST(ReferenceEnumsTest, TargetSource) {
    expectTable<TargetSource>(targetSourceValues,
                              {{TargetSource::seed, "seed", QStringLiteral(u"من السجلات الورقية")},
                               {TargetSource::learned, "learned", QStringLiteral(u"محسوب من التشغيلات السابقة")},
                               {TargetSource::manual, "manual", QStringLiteral(u"محدد يدوياً")}},
                              targetSourceFromDb);
}

TEST(ReferenceEnumsTest, UnknownCodesGiveTheFirstValue) {
    // Null, empty, wrong case, a trailing space, an unlisted word and even a display label are not
    // codes. The expected fallbacks trucks, monthly and seed are the first entries of the tables
    // above, so reordering an enum's values affects this test too.
    for (const QString& text : {QString(), QString(""), QString("Tons"), QString("tons "), QString("MANUAL"),
                                QString("weekly"), label(PlanUnit::tons)}) {
        EXPECT_EQ(planUnitFromDb(text), PlanUnit::trucks) << text.toStdString();
        EXPECT_EQ(planPeriodFromDb(text), PlanPeriod::monthly) << text.toStdString();
        EXPECT_EQ(targetSourceFromDb(text), TargetSource::seed) << text.toStdString();
    }
}

}  // namespace
}  // namespace tarvesk
