/*
 * Checks the tables about truck deliveries: the week as a grid of days and clients, the same week
 * as a flat list, the wording of a plan's period, and the statement of one plan with or without
 * prices. The week tests share a fixture whose trucks, plans and statuses go through
 * TruckWeek::build, and the statement tests one whose trucks go through PlanLedger and
 * PlanStatement, so these tables are fed by the real calculation and not by ready-made figures.
 * The day that counts as today is passed in, which keeps the late marks fixed.
 */
#include "base/data/services/tables/truck_tables.h"

#include "base/core/utils/fmt.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::truck;

DeliveryStatus coloured(test::StatusSpec spec, const char* colour) {
    DeliveryStatus s = test::status(spec);
    s.color = QString::fromLatin1(colour);
    return s;
}

// The week of Friday 8 March 2024, today Monday 11 March.
class TruckTablesTest : public ::testing::Test {
protected:
    TruckWeek week() const {
        // The first date is today and the second picks the week. Swapping them would make 8 March
        // today, and a1 would no longer be late.
        return TruckWeek::build(clients, trucks, plans, book, day("2024-03-11"), day("2024-03-08"), 8.5);
    }

    const StatusBook book{{
        coloured({.id = "new", .sortOrder = 1, .initial = true, .name = QStringLiteral(u"جديدة")}, "#2196F3"),
        coloured({.id = "loading", .sortOrder = 2, .name = QStringLiteral(u"تحميل")}, "#2196F3"),
        coloured({.id = "done", .sortOrder = 3, .final = true, .name = QStringLiteral(u"تم")}, "#4CAF50"),
        coloured({.id = "cancelled", .sortOrder = 4, .cancelled = true, .name = QStringLiteral(u"ملغاة")}, "#9E9E9E"),
        coloured({.id = "old", .sortOrder = 5, .active = false, .name = QStringLiteral(u"قديمة")}, "#000000"),
    }};
    const QList<Client> clients{test::client("amr", QStringLiteral(u"عمرو"), 1),
                                test::client("zed", QStringLiteral(u"زيد"), 2)};
    // The plan belongs to zed, so that column's header carries its progress, 30 of 100 tons: z2 is
    // done with 30, and z1, still new, adds nothing. amr has no plan, so its header is the bare
    // name.
    const QList<ClientPlan> plans{test::plan({.id = "zed-t",
                                              .clientId = "zed",
                                              .unit = PlanUnit::tons,
                                              .target = 100,
                                              .startDate = day("2024-03-01"),
                                              .autoRenew = true})};
    const QList<Delivery> trucks{
        // Friday: one late among three (open, before today).
        truck("a1", "amr", day("2024-03-08"), "new"),
        truck("a2", "amr", day("2024-03-08"), "done", 12.5),
        truck("a3", "amr", day("2024-03-08"), "done"),
        // Today: two statuses that share one colour, then two colours.
        truck("a4", "amr", day("2024-03-11"), "new"),
        truck("a5", "amr", day("2024-03-11"), "loading"),
        truck("z1", "zed", day("2024-03-11"), "new"),
        truck("z2", "zed", day("2024-03-11"), "done", 30.0),
    };
};

TEST_F(TruckTablesTest, WeekGridTonesLateCellsAndFillsOnlyACommonColour) {
    const TruckWeek w = week();
    const ExportTable t = TruckTables::truckWeekTable(w);
    EXPECT_EQ(t.sheetName, QStringLiteral(u"جدول التوريد"));
    EXPECT_EQ(t.headers,
              (QStringList{QStringLiteral(u"اليوم"), QStringLiteral(u"عمرو"), QStringLiteral(u"زيد\n30 من 100 طن")}));
    ASSERT_EQ(t.rows.size(), 7);
    EXPECT_EQ(t.rows[0][0].text, QStringLiteral(u"الجمعة 8/3/2024"));
    EXPECT_TRUE(t.rows[0][0].bold);
    // The day is plain text in the grid, with no date value behind it; the list table does fill
    // the date field.
    EXPECT_FALSE(t.rows[0][0].date.has_value());

    const ExportCell& friday = t.rows[0][1];
    // a1 is still new and its day lies before today, so it is late, and one late truck is enough
    // to tone the whole cell. No fill is set, as the cell mixes the colours of new and done.
    EXPECT_EQ(friday.tone, CellTone::late);
    EXPECT_FALSE(friday.fill.has_value());
    EXPECT_EQ(friday.text.split(u'\n').size(), 3);
    EXPECT_TRUE(friday.text.contains(QStringLiteral(u"⚠ متأخر")));
    EXPECT_TRUE(friday.text.contains(QStringLiteral(u"تم · 12.5 طن")));

    const ExportCell& sameColour = t.rows[3][1];
    EXPECT_EQ(sameColour.tone, CellTone::none);
    // new and loading are different statuses with the same colour, so the fill depends on the
    // colours agreeing and not on the statuses. The value is the colour with full alpha in front:
    // FF, then 2196F3.
    EXPECT_EQ(sameColour.fill, std::optional<std::uint32_t>(0xFF2196F3));
    const ExportCell& twoColours = t.rows[3][2];
    EXPECT_FALSE(twoColours.fill.has_value());
    EXPECT_EQ(t.rows[1][1], ExportCell{});  // no trucks: the blank cell

    // Active statuses also at 0; the inactive one without trucks is left out; then the late count.
    EXPECT_EQ(t.notes, QStringList{QStringLiteral(u"جديدة: 3 · تحميل: 1 · تم: 3 · ملغاة: 0 · متأخر: 1")});
}

TEST_F(TruckTablesTest, WeekWithoutLateTrucksHasNoLatePart) {
    // Works on a copy, as the fixture's list is const. a1 is the one late truck, and a done truck
    // of a past day is not late, so this change leaves none.
    QList<Delivery> onTime = trucks;
    onTime[0].statusId = QStringLiteral("done");
    const TruckWeek w = TruckWeek::build(clients, onTime, plans, book, day("2024-03-11"), day("2024-03-08"), 8.5);
    EXPECT_FALSE(TruckTables::truckWeekTable(w).notes.first().contains(QStringLiteral(u"متأخر")));
}

TEST_F(TruckTablesTest, WeekListHasOneRowPerTruckWithStatusFillWeightAndLateMark) {
    const ExportTable t = TruckTables::truckWeekListTable(week());
    EXPECT_EQ(t.sheetName, QStringLiteral(u"البيانات"));
    ASSERT_EQ(t.headers.size(), 9);
    ASSERT_EQ(t.rows.size(), 7);
    const QList<ExportCell>& late = t.rows[0];
    EXPECT_EQ(late[0].text, QStringLiteral("2024-03-08"));
    EXPECT_EQ(late[0].date, day("2024-03-08"));
    EXPECT_EQ(late[1].text, QStringLiteral(u"عمرو"));
    EXPECT_EQ(late[3].text, QStringLiteral(u"جديدة"));
    EXPECT_EQ(late[3].fill, std::optional<std::uint32_t>(0xFF2196F3));
    EXPECT_EQ(late[8].text, QStringLiteral(u"متأخر"));
    EXPECT_EQ(late[8].tone, CellTone::late);
    const QList<ExportCell>& weighed = t.rows[1];
    // The list writes two decimals, 12.50, where the grid writes 12.5 for the same truck.
    EXPECT_EQ(weighed[4].text, QStringLiteral("12.50"));
    // The value is dereferenced next, hence the fatal check. std::get also throws if the number is
    // held as another type than double.
    ASSERT_TRUE(weighed[4].value.has_value());
    EXPECT_EQ(std::get<double>(*weighed[4].value), 12.5);
    EXPECT_EQ(weighed[8].text, QString());
    EXPECT_TRUE(t.notes.isEmpty());
}

TEST(PlanPeriodText, RangeForMonthlyAndWordsForBatches) {
    PlanProgress monthly;
    monthly.plan.periodType = PlanPeriod::monthly;
    monthly.period = {day("2024-03-01"), day("2024-03-31")};
    EXPECT_EQ(TruckTables::planPeriodText(monthly), Fmt::range(day("2024-03-01"), day("2024-03-31")));

    PlanProgress batch;
    batch.plan.periodType = PlanPeriod::batch;
    batch.plan.startDate = day("2024-03-05");
    // The end of a batch's period supplies the completion date in the text, while the start date
    // follows the word for batch.
    batch.period = {day("2024-03-05"), day("2024-03-20")};
    EXPECT_EQ(TruckTables::planPeriodText(batch), QStringLiteral(u"دفعة من ") + Fmt::date(day("2024-03-05")) +
                                                      QStringLiteral(u" · تكتمل ") + Fmt::date(day("2024-03-20")));
}

// One March period of a tons plan: a weighed and an estimated loaded truck, an open one, a cancelled one.
class PlanStatementTableTest : public ::testing::Test {
protected:
    PlanStatement statement(std::optional<double> planPrice, const QHash<QString, double>& truckPrices = {}) const {
        // Loaded trucks that were not weighed count at 8.5 tons, the last argument. The slot is
        // found through the truck with the id open, which must therefore count against the plan:
        // the result is dereferenced without a check.
        const PlanLedger ledger = PlanLedger::build(trucks, {plan}, book, 8.5);
        return PlanStatement::of(ledger, *ledger.slotOf("open"), book, planPrice, truckPrices);
    }

    const StatusBook book = test::standardBook();
    const Client client = test::client("c", QStringLiteral(u"مطحن النور"), 1);
    const ClientPlan plan = test::statementPlan();
    const QList<Delivery> trucks = test::statementTrucks();
};

TEST_F(PlanStatementTableTest, WithPricesEveryLineHasItsPriceAndOnlyLoadedOnesAValue) {
    // The truck's own price wins over the plan's: weighed is worth 30 × 1,200 = 36,000, while
    // estimated falls back to the plan's 1,000 and is worth 8.5 × 1,000 = 8,500.
    const PlanStatement s = statement(1000.0, {{"weighed", 1200.0}});
    const ExportTable t = TruckTables::planStatementTable(s, client, book, true);
    EXPECT_EQ(t.sheetName, QStringLiteral(u"كشف الخطة"));
    EXPECT_EQ(t.title, QStringLiteral(u"كشف مطحن النور"));
    EXPECT_EQ(t.subtitle, QStringLiteral(u"100 طن · ") + Fmt::range(day("2024-03-01"), day("2024-03-31")) +
                              QStringLiteral(u" · سعر الطن 1,000 جنيه"));
    EXPECT_EQ(t.headers,
              (QStringList{QStringLiteral(u"الرقم"), QStringLiteral(u"التاريخ"), QStringLiteral(u"الحالة"),
                           QStringLiteral(u"الوزن (طن)"), QStringLiteral(u"اللوحة"), QStringLiteral(u"السائق"),
                           QStringLiteral(u"سعر الطن"), QStringLiteral(u"القيمة"), QStringLiteral(u"ملاحظات")}));
    ASSERT_EQ(t.rows.size(), 3);  // the cancelled truck counts against no plan

    const QList<ExportCell>& weighed = t.rows[0];
    EXPECT_EQ(weighed[0].text, QStringLiteral("1"));
    EXPECT_EQ(weighed[1].text, TruckTables::dayText(day("2024-03-02")));
    EXPECT_EQ(weighed[1].date, day("2024-03-02"));
    EXPECT_EQ(weighed[2].text, book["done"]->nameAr);
    EXPECT_EQ(weighed[2].fill, book["done"]->colorValue());
    EXPECT_EQ(weighed[3].text, QStringLiteral("30"));
    EXPECT_EQ(weighed[6].text, QStringLiteral("1,200"));
    EXPECT_EQ(weighed[7].text, QStringLiteral("36,000"));
    ASSERT_TRUE(weighed[7].value.has_value());
    EXPECT_EQ(std::get<double>(*weighed[7].value), 36000);

    const QList<ExportCell>& estimated = t.rows[1];
    EXPECT_EQ(estimated[3].text, QStringLiteral(u"8.50 (تقديري)"));
    EXPECT_EQ(std::get<double>(*estimated[3].value), 8.5);
    EXPECT_EQ(estimated[6].text, QStringLiteral("1,000"));  // the plan's price
    EXPECT_EQ(estimated[7].text, QStringLiteral("8,500"));

    const QList<ExportCell>& open = t.rows[2];
    EXPECT_EQ(open[6].text, QStringLiteral("1,000"));
    EXPECT_EQ(open[7], ExportCell{});  // not loaded: no value

    // The totals cover the two loaded trucks: 30 + 8.5 = 38.50 tons and 36,000 + 8,500 = 44,500.
    // The open truck is counted in a note of its own, and the last note tells how many weights are
    // assumed.
    EXPECT_EQ(t.notes, (QStringList{
                           QStringLiteral(u"محمّل: 2 عربية · 38.50 طن · القيمة 44,500 جنيه"),
                           QStringLiteral(u"لم تُحمّل بعد: 1 عربية"),
                           QStringLiteral(u"الخطة: ") + s.progress().label() + QStringLiteral(" (") +
                               s.progress().equivalent() + u')',
                           QStringLiteral(u"عربيات بدون وزن محسوبة 8.50 طن: 1"),
                       }));
}

TEST_F(PlanStatementTableTest, ColumnsSubtitleAndNotesFollowThePriceFlagAndThePlanPrice) {
    struct Case {
        const char* what;
        bool pricesShown;
        std::optional<double> planPrice;
        int columns;
        bool priceInSubtitle;
        std::optional<QString> unpricedNote;
    };
    // Two inputs vary: whether prices are shown and whether the plan has one. Hiding them drops
    // the price and value columns, from 9 to 7, even when a plan price exists. With prices shown
    // but none known, both loaded trucks stay outside the value, which gives the 2 in the expected
    // note.
    const QList<Case> cases{
        {"hidden prices", false, std::nullopt, 7, false, std::nullopt},
        {"hidden prices, priced plan", false, 1000.0, 7, false, std::nullopt},
        {"shown, plan without price", true, std::nullopt, 9, false,
         QStringLiteral(u"عربيات محمّلة بدون سعر (خارج القيمة): 2")},
        {"shown, priced plan", true, 1000.0, 9, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument names the sheet; the test above leaves it out and gets the default
        // name.
        const ExportTable t = TruckTables::planStatementTable(statement(c.planPrice), client, book, c.pricesShown,
                                                              QStringLiteral(u"الفترة 2"));
        EXPECT_EQ(t.sheetName, QStringLiteral(u"الفترة 2"));
        EXPECT_EQ(t.headers.size(), c.columns);
        EXPECT_EQ(t.headers.last(), QStringLiteral(u"ملاحظات"));
        for (const QList<ExportCell>& row : t.rows) EXPECT_EQ(row.size(), c.columns);
        EXPECT_EQ(t.subtitle.contains(QStringLiteral(u"سعر الطن")), c.priceInSubtitle);
        EXPECT_EQ(t.notes.first().contains(QStringLiteral(u"القيمة")), c.pricesShown);
        // An empty optional equals no string, so where no note is expected both sides are false;
        // the text itself is compared in the third case.
        EXPECT_EQ(t.notes.last() == c.unpricedNote, c.unpricedNote.has_value());
        // The currency word must be absent from the notes whenever prices are hidden, also when
        // the plan has a price.
        EXPECT_FALSE(t.notes.join(u'\n').contains(QStringLiteral(u"جنيه")) && !c.pricesShown);
    }
}

}  // namespace
}  // namespace tarvesk
