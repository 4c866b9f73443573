/*
 * Checks a client's account statement: one row per day with loaded trucks, a balance carried from
 * row to row, and totals per plan. Each test passes trucks, plans and prices to the fixture, which
 * first lets the ledger assign the trucks to plans and then builds the account from the same
 * trucks. Values are tons times price, so the expected figures can be worked out by hand from the
 * lists in each test.
 */
#include "base/core/dashboard/client_account.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::truck;

// The usual load, counted for a truck that was not weighed.
constexpr double kTruckTons = 8.5;

class ClientAccountTest : public ::testing::Test {
protected:
    // `planPrices` is keyed by plan id and `truckPrices` by truck id. Where both apply, the
    // truck's own price wins.
    ClientAccount build(const QList<Delivery>& trucks, const QList<ClientPlan>& plans, const DayRange& range,
                        const QHash<QString, double>& planPrices, const QHash<QString, double>& truckPrices) const {
        // The ledger is gone once this returns, so the account must hold its own copies of
        // whatever it takes from it.
        const PlanLedger ledger = PlanLedger::build(trucks, plans, book, kTruckTons);
        return ClientAccount::build(nile, trucks, ledger, planPrices, range, book, truckPrices);
    }

    const StatusBook book = test::standardBook();
    // Trucks match by the client id "c"; a truck of "d" must not show up in the account.
    const Client nile = test::client("c", "Nile");
};

TEST_F(ClientAccountTest, DaysOfLoadedTrucksWithARunningBalance) {
    // Deliberately out of date order, as the account has to sort its days itself. Only "first",
    // "unpriced" and "third" count: the others are cancelled, still waiting, after the range, or
    // another client's.
    const QList<Delivery> trucks{
        truck("third", "c", day("2024-03-05"), "done", 5.0),
        truck("unpriced", "c", day("2024-03-03"), "done", 5.0),
        truck("first", "c", day("2024-03-02"), "done", 10.0),
        truck("cancelled", "c", day("2024-03-04"), "cancelled", 5.0),
        truck("waiting", "c", day("2024-03-04"), "new", 5.0),
        truck("after", "c", day("2024-03-11"), "done", 5.0),
        truck("other-client", "d", day("2024-03-02"), "done", 5.0),
    };
    const DayRange range{day("2024-03-01"), day("2024-03-10")};

    // "unpriced" gets no price here. Its 5 tons still count, but its value is 0 and it is reported
    // as unpriced.
    const ClientAccount account =
        build(trucks, {}, range, {}, {{"first", 10}, {"third", 10}, {"after", 10}, {"other-client", 10}});

    const QString noPlan = QStringLiteral(u"بدون خطة");
    // The balance runs 10 × 10 = 100, stays at 100 over the unpriced day, then gains 5 × 10 to
    // reach 150. Days without a loaded truck, such as 4 March, get no row.
    EXPECT_EQ(account.days(), (QList<AccountDay>{
                                  {.date = day("2024-03-02"),
                                   .trucks = 1,
                                   .tons = 10,
                                   .value = 100,
                                   .plans = {noPlan},
                                   .prices = {10},
                                   .balance = 100},
                                  {.date = day("2024-03-03"),
                                   .trucks = 1,
                                   .tons = 5,
                                   .value = 0,
                                   .unpriced = 1,
                                   .plans = {noPlan},
                                   .balance = 100},
                                  {.date = day("2024-03-05"),
                                   .trucks = 1,
                                   .tons = 5,
                                   .value = 50,
                                   .plans = {noPlan},
                                   .prices = {10},
                                   .balance = 150},
                              }));
    // Trucks that no plan took are summed under one label: 10 + 5 + 5 = 20 tons.
    EXPECT_EQ(account.plans(),
              (QList<PlanTotal>{{.label = noPlan, .trucks = 3, .tons = 20, .value = 150, .unpriced = 1}}));
    EXPECT_EQ(account.trucks(), 3);
    EXPECT_DOUBLE_EQ(account.tons(), 20);
    EXPECT_DOUBLE_EQ(account.value(), 150);
    EXPECT_EQ(account.unpriced(), 1);
    EXPECT_EQ(account.estimated(), 0);
    EXPECT_EQ(account.range(), range);
}

TEST_F(ClientAccountTest, ADaysPlanLabelsComeInTheOrderOfItsTrucks) {
    // A batch of one truck, then a monthly plan from the same day: the day's earlier truck closes the
    // batch ("دفعة ..."), the later one counts on the monthly plan ("خطة ..."), which sorts first as text.
    const ClientPlan batch = test::plan({.id = "b",
                                         .clientId = "c",
                                         .unit = PlanUnit::trucks,
                                         .target = 1,
                                         .periodType = PlanPeriod::batch,
                                         .startDate = day("2024-03-01")});
    const ClientPlan monthly = test::plan({.id = "m",
                                           .clientId = "c",
                                           .unit = PlanUnit::tons,
                                           .target = 100,
                                           .startDate = day("2024-03-05"),
                                           .autoRenew = true});
    // Both trucks share day and weight, so the day alone cannot order them; the last argument
    // tells them apart.
    const QList<Delivery> trucks{truck("first", "c", day("2024-03-05"), "done", 10.0, 1),
                                 truck("second", "c", day("2024-03-05"), "done", 10.0, 2)};
    const ClientAccount account = build(trucks, {batch, monthly}, {day("2024-03-01"), day("2024-03-31")}, {}, {});
    // A batch and a monthly plan share one day, hence one row with two plan totals. The sizes are
    // asserted because the lines below index into both lists.
    ASSERT_EQ(account.days().size(), 1);
    ASSERT_EQ(account.plans().size(), 2);
    EXPECT_TRUE(account.plans()[0].label.startsWith(QStringLiteral(u"دفعة")));
    EXPECT_EQ(account.days()[0].plans, (QStringList{account.plans()[0].label, account.plans()[1].label}));
}

TEST_F(ClientAccountTest, PlanLabelsPricesAndTheUsualLoad) {
    const ClientPlan monthly = test::statementPlan();  // 100 tons a month from 2024-03-01
    // Two trucks fall in the March period of the plan and two in April, again listed out of order.
    const QList<Delivery> trucks{
        truck("april-2", "c", day("2024-04-02"), "done", 10.0, 2),
        truck("april-1", "c", day("2024-04-02"), "done", 10.0, 1),
        truck("own-price", "c", day("2024-03-28"), "done", 10.0, 2),
        truck("unweighed", "c", day("2024-03-28"), "done", std::nullopt, 1),
    };
    // The range starts in the middle of March, yet the labels below name the plan's full month,
    // not the part inside the range.
    const ClientAccount account =
        build(trucks, {monthly}, {day("2024-03-25"), day("2024-04-05")}, {{"p", 300}}, {{"own-price", 320}});

    const QString march = PlanRules::shortName(monthly, {day("2024-03-01"), day("2024-03-31")});
    const QString april = PlanRules::shortName(monthly, {day("2024-04-01"), day("2024-04-30")});
    // With equal names the label checks below could not tell the two periods apart.
    ASSERT_NE(march, april);
    ASSERT_EQ(account.days().size(), 2);
    const AccountDay& first = account.days()[0];
    EXPECT_EQ(first.trucks, 2);
    // 8.5 for the unweighed truck plus 10 weighed.
    EXPECT_DOUBLE_EQ(first.tons, 18.5);
    // 8.5 × 300 = 2550 at the plan's price plus 10 × 320 = 3200 at the truck's own, 5750 together.
    EXPECT_DOUBLE_EQ(first.value, 8.5 * 300 + 10 * 320);
    EXPECT_EQ(first.estimated, 1);
    EXPECT_EQ(first.prices, (std::set<double>{300, 320}));
    EXPECT_EQ(first.plans, QStringList{march});
    const AccountDay& second = account.days()[1];
    // Prices form a set: two trucks at 300 leave one entry.
    EXPECT_EQ(second.prices, (std::set<double>{300}));
    // Carries the 5750 of March over the change of period: 5750 + 6000 = 11750.
    EXPECT_DOUBLE_EQ(second.balance, 8.5 * 300 + 10 * 320 + 2 * 10 * 300);

    ASSERT_EQ(account.plans().size(), 2);
    EXPECT_EQ(account.plans()[0].label, march);
    EXPECT_EQ(account.plans()[1].label, april);
    EXPECT_DOUBLE_EQ(account.plans()[1].value, 6000);
    EXPECT_EQ(account.estimated(), 1);
}

// A waiting truck inside the range makes no day and no plan total, but the account still carries
// its client.
TEST_F(ClientAccountTest, AClientWithoutLoadedTrucksHasAnEmptyAccount) {
    const ClientAccount account = build({truck("waiting", "c", day("2024-03-02"), "new", 5.0)}, {},
                                        {day("2024-03-01"), day("2024-03-31")}, {}, {});
    EXPECT_TRUE(account.days().isEmpty());
    EXPECT_TRUE(account.plans().isEmpty());
    EXPECT_EQ(account.client(), nile);
    EXPECT_DOUBLE_EQ(account.value(), 0);
}

}  // namespace
}  // namespace tarvesk
