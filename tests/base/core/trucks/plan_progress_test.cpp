/*
 * Checks the figures that describe how far a plan has come within one period: delivered and booked
 * amounts, the texts made from them, the limits around the target, and the pace against the
 * calendar. Most tests feed a list of trucks through the fixture into one progress value and then
 * question it. Plans counted in trucks and in tons share the same questions but add up
 * differently. Delivered amounts drive the share and the pace, while booked amounts drive the
 * remaining room and the overflow checks.
 */
#include "base/core/trucks/plan_progress.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarvesk {
namespace {

using test::day;
using test::plan;
using test::truck;

class PlanProgressTest : public ::testing::Test {
protected:
    // Makes one truck per pair, all on 5 March, with ids t0, t1 and so on from the list size
    // before each append. An empty weight means the truck is unweighed.
    static QList<Delivery> trucksWith(const QList<std::pair<QString, std::optional<double>>>& statuses) {
        QList<Delivery> trucks;
        for (const auto& [statusId, weight] : statuses) {
            trucks.append(truck("t" + QString::number(trucks.size()), "c", day("2024-03-05"), statusId, weight));
        }
        return trucks;
    }
    PlanProgress of(const ClientPlan& p, const QList<Delivery>& trucks) const {
        // The period is dereferenced unchecked, so a plan passed in must cover 5 March 2024.
        return PlanProgress::of(p, *PlanRules::period(p, day("2024-03-05")), trucks, book, 8.5);
    }

    const StatusBook book = test::standardBook();
    const ClientPlan trucksPlan =
        plan({.id = "p", .clientId = "c", .target = 10, .startDate = day("2024-03-01"), .autoRenew = true});
    const ClientPlan tonsPlan = plan({.id = "p",
                                      .clientId = "c",
                                      .unit = PlanUnit::tons,
                                      .target = 100,
                                      .startDate = day("2024-03-01"),
                                      .autoRenew = true});
    const QString booked = QStringLiteral(u"مسجّل ");
    const QString left = QStringLiteral(u" · باقي ");
};

TEST_F(PlanProgressTest, TrucksPlanCountsDeliveredAndBookedTrucks) {
    QList<std::pair<QString, std::optional<double>>> statuses(6, {"done", std::nullopt});
    statuses << std::pair{QString("new"), std::nullopt} << std::pair{QString("loading"), std::nullopt}
             << std::pair{QString("stray"), std::nullopt} << std::pair{QString("cancelled"), std::nullopt};
    const PlanProgress p = of(trucksPlan, trucksWith(statuses));
    EXPECT_EQ(p.done, 6);
    // Six done, one new, one loading and one with an unknown status; only the cancelled truck is
    // left out.
    EXPECT_EQ(p.trucks, 9);
    EXPECT_EQ(p.booked, 9);
    EXPECT_EQ(p.label(), "6/10");
    EXPECT_EQ(p.detail(), booked + "9" + left + "1");
    EXPECT_EQ(p.remaining(), 1);
    EXPECT_FALSE(p.exceeded());
    EXPECT_FALSE(p.fullWithNext());
    EXPECT_FALSE(p.delivered());
    EXPECT_DOUBLE_EQ(p.share(), 0.6);
    // The whole target put into tons: 10 trucks × 8.5 = 85.
    EXPECT_EQ(p.equivalent(), QStringLiteral(u"≈ ") + "85" + QStringLiteral(u" طن"));
    // One place is left, and the tons of the next truck don't matter to a plan that counts trucks.
    EXPECT_FALSE(p.wouldExceedWith(100));
}

TEST_F(PlanProgressTest, TrucksPlanAtAndBeyondItsTarget) {
    const QList<std::pair<QString, std::optional<double>>> ten(10, {"done", std::nullopt});
    const PlanProgress full = of(trucksPlan, trucksWith(ten));
    EXPECT_TRUE(full.delivered());
    // Ten booked and ten delivered leave nothing to add to the label, so there is no detail.
    EXPECT_FALSE(full.detail().has_value());
    EXPECT_TRUE(full.fullWithNext());
    EXPECT_FALSE(full.exceeded());

    QList<std::pair<QString, std::optional<double>>> eleven = ten;
    eleven.append({"new", std::nullopt});
    const PlanProgress over = of(trucksPlan, trucksWith(eleven));
    EXPECT_TRUE(over.exceeded());
    EXPECT_EQ(over.remaining(), -1);
    // Ten delivered trucks meet the target here as well, yet the detail is back because an
    // eleventh is booked. The text stops at 0 while remaining() goes on to -1.
    EXPECT_EQ(over.detail(), booked + "11" + left + "0");  // the rest never goes below 0
}

TEST_F(PlanProgressTest, TonsPlanCountsWeightsAndEstimatesUnweighedTrucks) {
    const PlanProgress p = of(tonsPlan, trucksWith({{"done", 30}, {"done", 25}, {"new", std::nullopt}}));
    EXPECT_DOUBLE_EQ(p.done, 55);
    // 30 + 25 weighed, plus 8.5 assumed for the new truck; 100 - 63.5 gives the 36.50 in the
    // detail.
    EXPECT_DOUBLE_EQ(p.booked, 63.5);
    EXPECT_EQ(p.label(), "55/100" + QStringLiteral(u" طن"));
    // Fmt.amount keeps both decimals unless they are 00.
    EXPECT_EQ(p.detail(), QStringLiteral(u"مسجّل ") + "63.50" + QStringLiteral(u" · باقي ") + "36.50");
    // The target in trucks is 100 / 8.5, about 11.76, shown as 12.
    EXPECT_EQ(p.equivalent(), QStringLiteral(u"≈ ") + "7" + QStringLiteral(u" من ") + "12" + QStringLiteral(u" عربية"));

    const PlanProgress unweighedFinal = of(tonsPlan, trucksWith({{"done", std::nullopt}}));
    // The default weight goes into booked tons only, so a delivered truck adds nothing to the
    // delivered tons until it is weighed.
    EXPECT_EQ(unweighedFinal.done, 0);
    EXPECT_DOUBLE_EQ(unweighedFinal.booked, 8.5);
}

TEST_F(PlanProgressTest, TonsPlanLimits) {
    const PlanProgress p = of(tonsPlan, trucksWith({{"new", 95}}));
    // 95 + 8.5 = 103.5 passes 100, whereas 95 + 5 lands exactly on it, which is allowed.
    EXPECT_TRUE(p.wouldExceedWith(8.5));
    EXPECT_FALSE(p.wouldExceedWith(5));
    EXPECT_FALSE(p.fullWithNext());
    EXPECT_FALSE(p.exceeded());
    // Reaching the target exactly counts as full but not as exceeded; exceeding takes more than
    // the target, as with 100.5.
    EXPECT_TRUE(of(tonsPlan, trucksWith({{"new", 100}})).fullWithNext());
    EXPECT_TRUE(of(tonsPlan, trucksWith({{"new", 100.5}})).exceeded());
}

TEST_F(PlanProgressTest, ZeroTarget) {
    ClientPlan zero = trucksPlan;
    zero.target = 0;
    const PlanProgress p = of(zero, {});
    // A share of a zero target must be 0, not the result of 0 / 0. With nothing to deliver, the
    // plan already counts as delivered.
    EXPECT_EQ(p.share(), 0);
    EXPECT_TRUE(p.delivered());
}

TEST_F(PlanProgressTest, PaceComparesTheShareWithTheElapsedCalendarDays) {
    PlanProgress p = of(trucksPlan, {});
    const QList<std::tuple<QDate, double, double, bool>> cases{
        // day, share, elapsed share, behind pace
        {day("2024-03-16"), 0.3, 16.0 / 31, true},  // 0.216 > 0.2
        {day("2024-03-16"), 0.32, 16.0 / 31, false},
        {day("2024-03-01"), 0, 1.0 / 31, false},
        {day("2024-03-31"), 0.79, 1, true},
        {day("2024-03-31"), 0.8, 1, false},  // exactly 0.2 behind is not behind
        {day("2024-02-20"), 0, 0, false},    // before the period
        {day("2024-04-20"), 0.5, 1, true},   // after it
    };
    for (const auto& [date, share, elapsed, behind] : cases) {
        // Only the delivered amount is changed between cases. The current day counts as elapsed,
        // so 1 March is already 1/31. A plan is behind when the elapsed share leads its own by
        // more than 0.2: on 16 March 0.516 - 0.32 = 0.196 is still on pace.
        p.done = share * p.plan.target;
        EXPECT_DOUBLE_EQ(p.elapsedShare(date), elapsed) << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.behindPace(date), behind) << date.toString(Qt::ISODate).toStdString() << " " << share;
    }
    EXPECT_FALSE(p.openEnded());
}

TEST_F(PlanProgressTest, DaysAreCountedOnTheCalendarAcrossAClockChange) {
    // Berlin loses an hour on 31 March 2024: counting 24-hour periods between local midnights would
    // make 1 March to 30 April 59 days and 1 to 10 April 39.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library may keep the old zone until tzset() is called, so a change to TZ needs the
    // call both here and after the restore.
    tzset();
    const ClientPlan contract = plan({.id = "k",
                                      .clientId = "c",
                                      .target = 10,
                                      .periodType = PlanPeriod::contract,
                                      .startDate = day("2024-03-01"),
                                      .endDate = day("2024-04-30")});
    const PlanProgress p = PlanProgress::of(contract, *PlanRules::period(contract, day("2024-03-05")), {}, book, 8.5);
    // 31 days of March plus 10 of April, out of 31 + 30. These checks use EXPECT, which carries on
    // after a failure, so the restore below is still reached; an ASSERT would return and leave the
    // Berlin zone to later tests.
    EXPECT_DOUBLE_EQ(p.elapsedShare(day("2024-04-10")), 41.0 / 61);
    EXPECT_DOUBLE_EQ(p.elapsedShare(day("2024-03-31")), 31.0 / 61);
    EXPECT_DOUBLE_EQ(p.elapsedShare(day("2024-04-30")), 1);
    // A null value means TZ was not set at all, so it is removed again rather than set to an empty
    // string.
    if (oldTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", oldTz);
    }
    tzset();
}

TEST_F(PlanProgressTest, ABatchIsNeverBehindPace) {
    const ClientPlan batch = plan(
        {.id = "b", .clientId = "c", .target = 10, .periodType = PlanPeriod::batch, .startDate = day("2023-01-01")});
    const PlanProgress p = PlanProgress::of(batch, *PlanRules::period(batch, day("2024-03-05")), {}, book, 8.5);
    // Fourteen months after its start the batch still has no elapsed share, since an open period
    // has no length to measure against.
    EXPECT_EQ(p.elapsedShare(day("2024-03-05")), 0);
    EXPECT_FALSE(p.behindPace(day("2024-03-05")));
    EXPECT_TRUE(p.openEnded());
}

}  // namespace
}  // namespace tarvesk
