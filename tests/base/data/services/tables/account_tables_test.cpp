/*
 * Checks the statement table of one client, from deliveries to printed cells. The account helper
 * builds a plan ledger from the trucks, then a ClientAccount over a date range, and
 * AccountTables::clientAccountTable turns that into headers, rows and notes. The first test mixes
 * priced, unpriced, unweighed and unfinished trucks; the second has none of these exceptions and
 * shows which notes then disappear.
 */
#include "base/data/services/tables/account_tables.h"

#include "base/core/utils/fmt.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::truck;

// Stands in for the weight of a truck that has none: the "unweighed" one counts as 8.5 tons.
constexpr double truckTons = 8.5;

// Plan "p" costs 300 a ton; an entry in truckPrices, keyed by delivery id, takes precedence for
// that truck.
ClientAccount account(const QList<Delivery>& trucks, const DayRange& range, const QHash<QString, double>& truckPrices) {
    const StatusBook book = test::standardBook();
    const QList<ClientPlan> plans{test::statementPlan()};  // 100 tons a month from 2024-03-01
    const PlanLedger ledger = PlanLedger::build(trucks, plans, book, truckTons);
    return ClientAccount::build(test::client("c", QStringLiteral(u"مطحن النيل")), trucks, ledger, {{"p", 300}}, range,
                                book, truckPrices);
}

// Keeps only the text, so typed values, dates and bold need their own checks.
QStringList texts(const QList<ExportCell>& row) {
    QStringList list;
    for (const ExportCell& cell : row) list << cell.text;
    return list;
}

TEST(AccountTablesTest, DaysWithPricesWeightsAndTheRunningBalance) {
    const DayRange range{day("2024-02-27"), day("2024-03-06")};
    // "waiting" has status "new" and is left out everywhere: the total is 5 + 10 + 10 + 8.5 = 33.5
    // tons on 4 trucks.
    const ClientAccount a = account(
        {
            truck("own-price", "c", day("2024-03-02"), "done", 10.0, 1),
            truck("plan-price", "c", day("2024-03-02"), "done", 10.0, 2),
            truck("no-plan", "c", day("2024-02-28"), "done", 5.0),
            truck("unweighed", "c", day("2024-03-05"), "done"),
            truck("waiting", "c", day("2024-03-05"), "new", 10.0),
        },
        range, {{"own-price", 320}});

    const ExportTable table = AccountTables::clientAccountTable(a);
    EXPECT_EQ(table.sheetName, QStringLiteral(u"كشف حساب"));
    EXPECT_EQ(table.title, QStringLiteral(u"كشف حساب مطحن النيل"));
    EXPECT_EQ(table.subtitle, Fmt::range(range.first, range.last));
    EXPECT_EQ(table.headers, (QStringList{QStringLiteral(u"التاريخ"), QStringLiteral(u"عربيات"), QStringLiteral(u"طن"),
                                          QStringLiteral(u"الخطة"), QStringLiteral(u"سعر الطن"),
                                          QStringLiteral(u"مدين (القيمة)"), QStringLiteral(u"الرصيد")}));

    // Index 1, because the trucks without a plan form the first group here.
    const QString march = a.plans().at(1).label;
    // Only days with counted trucks get a row, in date order, although the February truck is
    // listed third.
    ASSERT_EQ(table.rows.size(), 3);
    // This day lies before the plan starts on 1 March, so there is no price: the truck adds its 5
    // tons but no value, and the balance stays 0.
    EXPECT_EQ(texts(table.rows[0]),
              (QStringList{Fmt::dayAr(day("2024-02-28")) + QStringLiteral(" 28/2/2024"), "1", "5",
                           QStringLiteral(u"بدون خطة"), QStringLiteral(u"—"), QStringLiteral(u"0 (1 بلا سعر)"), "0"}));
    // 10 × 320 + 10 × 300 = 6,200; with two prices in one day the price cell holds words instead
    // of a number.
    EXPECT_EQ(texts(table.rows[1]), (QStringList{Fmt::dayAr(day("2024-03-02")) + QStringLiteral(" 2/3/2024"), "2", "20",
                                                 march, QStringLiteral(u"أكثر من سعر"), "6,200", "6,200"}));
    // The star marks tons that include an assumed weight: 8.5 × 300 = 2,550, and 6,200 + 2,550 =
    // 8,750.
    EXPECT_EQ(texts(table.rows[2]), (QStringList{Fmt::dayAr(day("2024-03-05")) + QStringLiteral(" 5/3/2024"), "1",
                                                 "8.50 *", march, "300", "2,550", "8,750"}));

    // Readers keep the figures as numbers and the day as a date; only the balance is bold.
    const QList<ExportCell>& last = table.rows[2];
    EXPECT_EQ(last[0].date, day("2024-03-05"));
    EXPECT_EQ(last[1].value, ExportCell::Number(qint64(1)));
    EXPECT_EQ(last[2].value, ExportCell::Number(8.5));
    EXPECT_EQ(last[4].value, ExportCell::Number(300.0));
    EXPECT_EQ(last[5].value, ExportCell::Number(2550.0));
    EXPECT_EQ(last[6].value, ExportCell::Number(8750.0));
    EXPECT_FALSE(table.rows[0][4].value.has_value());  // "—" is no price
    for (int c = 0; c < 6; ++c) EXPECT_FALSE(last[c].bold) << c;
    EXPECT_TRUE(last[6].bold);

    // The total comes first, then one line per plan group, then the notes on assumed weights and
    // missing prices, and last the payments note.
    EXPECT_EQ(table.notes,
              (QStringList{
                  QStringLiteral(u"الإجمالي: 4 عربية · 33.50 طن · 8,750 جنيه"),
                  QStringLiteral(u"بدون خطة: 1 عربية · 5 طن · 0 جنيه (1 بلا سعر)"),
                  march + QStringLiteral(u": 3 عربية · 28.50 طن · 8,750 جنيه"),
                  QStringLiteral(u"* فيها عربيات بلا وزن محسوبة بالحمولة المعتادة (1)."),
                  QStringLiteral(u"عربيات بلا سعر لا تدخل في القيمة: 1. حدد سعر الخطة من العملاء والخطط أو سعر "
                                 u"العربية من تفاصيلها."),
                  QStringLiteral(u"المدفوعات غير مسجلة في التطبيق بعد: الكشف يعرض المدين فقط."),
              }));
}

// With no truck price given, the plan price applies: 10 × 300 = 3,000. The second argument
// replaces the default sheet name.
TEST(AccountTablesTest, AWeighedPricedAccountHasOnlyItsTotalsAndThePaymentsNote) {
    const ClientAccount a =
        account({truck("t", "c", day("2024-03-02"), "done", 10.0)}, DayRange{day("2024-03-01"), day("2024-03-31")}, {});
    const ExportTable table = AccountTables::clientAccountTable(a, QStringLiteral(u"1 مطحن النيل"));
    EXPECT_EQ(table.sheetName, QStringLiteral(u"1 مطحن النيل"));
    EXPECT_EQ(table.notes,
              (QStringList{QStringLiteral(u"الإجمالي: 1 عربية · 10 طن · 3,000 جنيه"),
                           a.plans().at(0).label + QStringLiteral(u": 1 عربية · 10 طن · 3,000 جنيه"),
                           QStringLiteral(u"المدفوعات غير مسجلة في التطبيق بعد: الكشف يعرض المدين فقط.")}));
}

}  // namespace
}  // namespace tarvesk
