/*
 * Checks what TruckStats::compute derives from a list of trucks: late trucks, totals per client
 * and overall, current plans, average loading time, and the list for today and tomorrow. Each test
 * builds plain values and passes them in with a span of days, a status book and a fixed today, so
 * no result depends on the real clock. The span limits the totals, while the late list and the
 * list for today and tomorrow come from every truck passed in.
 */
#include "base/core/dashboard/truck_stats.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::client;
using test::day;
using test::plan;
using test::truck;

constexpr double truckTons = 8.5;
// The spans below copy this value when they are initialized, so it has to stay above them.
const QDate today = day("2024-03-20");  // a Wednesday
const DayRange todaySpan{today, today};
// Friday to Thursday, the week that holds today.
const DayRange weekSpan{day("2024-03-15"), day("2024-03-21")};
const DayRange monthSpan{day("2024-03-01"), day("2024-03-31")};

// Keeps the order of the list, so comparing the ids checks sorting as well as content.
QStringList idsOf(const QList<Delivery>& trucks) {
    QStringList ids;
    for (const Delivery& t : trucks) ids.append(t.id);
    return ids;
}

class TruckStatsTest : public ::testing::Test {
protected:
    // The defaults let a test name only the inputs it is about; without prices or events the
    // matching figures have nothing to work from.
    TruckStats compute(const QList<Delivery>& trucks, const DayRange& span, const QList<ClientPlan>& plans = {},
                       const QHash<QString, double>& planPrices = {}, const QHash<QString, double>& truckPrices = {},
                       const QList<DeliveryEvent>& events = {}) const {
        // The order differs from the helper's own parameters. Both price maps have the same type,
        // so swapping them would still compile and would price trucks by the wrong ids.
        return TruckStats::compute(clients, trucks, events, planPrices, plans, truckPrices, truckTons, span, book,
                                   today);
    }

    const StatusBook book = test::standardBook();
    // Both clients carry the same number 1, which leaves the name to decide their order: Delta
    // (c2) comes before Nile (c1).
    const QList<Client> clients{client("c1", "Nile", 1), client("c2", "Delta", 1)};
};

TEST_F(TruckStatsTest, LateFromTheWholeWindowByClientFromTheSpanOnly) {
    // Late means planned before today and still open. Trucks that are done or cancelled drop out,
    // and so does the one planned for today itself. The input is deliberately not in date order.
    const QList<Delivery> window{
        truck("yesterday", "c1", day("2024-03-19"), "loading"),
        truck("stray", "c2", day("2024-03-18"), "no-such-status"),  // an unknown status is open
        truck("old", "c1", day("2024-03-01"), "new"),
        truck("loaded", "c1", day("2024-03-02"), "done"),
        truck("cancelled", "c2", day("2024-03-03"), "cancelled"),
        truck("today", "c2", today, "new"),
    };
    struct Case {
        const char* what;
        DayRange span;
        QList<LateCount> byClient;
        int c1Late;
    };
    // For the month c1 has "old" and "yesterday", c2 has "stray". The week starts on the 15th and
    // loses "old", which leaves one each. The span of today holds no late truck, so its list is
    // empty rather than filled with zeros.
    const QList<Case> cases{
        {"today", todaySpan, {}, 0},
        {"week", weekSpan, {{"c2", 1}, {"c1", 1}}, 1},
        {"month", monthSpan, {{"c1", 2}, {"c2", 1}}, 2},
    };
    for (const Case& c : cases) {
        const TruckStats stats = compute(window, c.span);
        // Oldest first, and the same three for every span, even where the span covers none of
        // them.
        EXPECT_EQ(idsOf(stats.late), (QStringList{"old", "stray", "yesterday"})) << c.what;
        EXPECT_EQ(stats.lateByClient, c.byClient) << c.what;
        // Stays 0 when c1 has no entry at all, so a missing client and a client with nothing late
        // read alike here.
        int c1Late = 0;
        for (const ClientSupply& s : stats.clients) {
            if (s.clientId == "c1") c1Late = s.late;
        }
        EXPECT_EQ(c1Late, c.c1Late) << c.what;
    }
}

TEST_F(TruckStatsTest, ValueByTheTrucksPriceElseItsPlanSlotsPrice) {
    const ClientPlan tons = plan({.id = "p1",
                                  .clientId = "c1",
                                  .unit = PlanUnit::tons,
                                  .target = 100,
                                  .startDate = day("2024-03-01"),
                                  .autoRenew = true});
    // The trucks differ in one respect each: where the price comes from, whether a weight is
    // known, whether a plan exists, and whether the truck is loaded, cancelled or still waiting.
    const QList<Delivery> trucks{
        truck("by-plan", "c1", day("2024-03-05"), "done", 10.0),
        truck("own-price", "c1", day("2024-03-06"), "done", 10.0),
        truck("unweighed", "c1", day("2024-03-07"), "done"),
        truck("no-plan", "c2", day("2024-03-08"), "done", 5.0),
        truck("cancelled", "c1", day("2024-03-09"), "cancelled", 50.0),
        truck("waiting", "c1", day("2024-03-25"), "new", 12.0),
    };

    const TruckStats stats = compute(trucks, monthSpan, {tons}, {{"p1", 350}}, {{"own-price", 400}});

    ASSERT_EQ(stats.clients.size(), 2);
    const ClientSupply& nile = stats.clients[1];
    EXPECT_EQ(nile.clientId, "c1");
    // The cancelled truck is left out of this count and of the tons, yet still appears in the
    // count by status below.
    EXPECT_EQ(nile.trucks, 4);
    EXPECT_EQ(nile.byStatus, (QMap<QString, int>{{"done", 3}, {"cancelled", 1}, {"new", 1}}));
    EXPECT_EQ(nile.loaded, 3);
    EXPECT_DOUBLE_EQ(nile.tonsLoaded, 20);
    // 10 + 10 + 12: the waiting truck's weight counts here but not in the loaded tons, and the
    // unweighed truck adds nothing.
    EXPECT_DOUBLE_EQ(nile.tons, 32);
    // The truck's own price of 400 wins over the plan's 350. The waiting truck is not loaded, so
    // it adds no value and does not count as unvalued either.
    EXPECT_DOUBLE_EQ(nile.value, 10 * 350 + 10 * 400);
    EXPECT_EQ(nile.valued, 2);
    // The unweighed truck has a plan price but no tons to multiply it by.
    EXPECT_EQ(nile.unvalued, 1);
    ASSERT_TRUE(nile.plan.has_value());
    EXPECT_DOUBLE_EQ(nile.plan->done, 20);
    // Unlike the tons above, the booked amount takes the standard 8.5 tons for the unweighed
    // truck: 10 + 10 + 8.5 + 12 = 40.5.
    EXPECT_DOUBLE_EQ(nile.plan->booked, 10 + 10 + truckTons + 12);

    const ClientSupply& delta = stats.clients[0];
    EXPECT_EQ(delta.unvalued, 1);  // no truck price, and no plan holds it
    EXPECT_DOUBLE_EQ(delta.value, 0);

    EXPECT_EQ(stats.trucks, 5);
    EXPECT_EQ(stats.byStatus, (QMap<QString, int>{{"done", 4}, {"cancelled", 1}, {"new", 1}}));
    // The statuses in the order the trucks first bring them, not in the order of their ids.
    EXPECT_EQ(stats.statusOrder, (QStringList{"done", "cancelled", "new"}));
    // 3500 + 4000, all from c1, since c2's truck has no price.
    EXPECT_DOUBLE_EQ(stats.value(), 7500);
    EXPECT_DOUBLE_EQ(stats.tonsLoaded(), 25);
    EXPECT_EQ(stats.unvalued(), 2);
    EXPECT_EQ(stats.perDay.size(), 5);  // not the cancelled truck's day
    EXPECT_FALSE(stats.perDay.contains(day("2024-03-09")));
}

TEST_F(TruckStatsTest, ClientOrderAndTheCurrentPlans) {
    const QList<Client> listed{client("c1", "Nile", 1), client("c2", "Delta", 1), client("c3", "Asleep", 0, false),
                               client("c4", "Waiting", 2)};
    const QList<ClientPlan> plans{
        plan({.id = "p3", .clientId = "c3", .target = 10, .startDate = day("2024-01-01"), .autoRenew = true}),
        plan({.id = "p4", .clientId = "c4", .target = 10, .startDate = day("2024-01-15"), .autoRenew = true}),
    };
    const QList<Delivery> trucks{
        truck("n", "c1", today, "new"),
        truck("d", "c2", today, "new"),
        truck("ghost", "deleted", today, "new"),
    };
    const TruckStats stats = TruckStats::compute(listed, trucks, {}, {}, plans, {}, truckTons, todaySpan, book, today);

    QStringList order;
    for (const ClientSupply& s : stats.clients) order.append(s.clientId);
    // Sorted by the client's number and then by name, so Delta precedes Nile at 1 and Waiting
    // follows at 2. A truck whose client is not in the list still gets an entry, placed last, so
    // its figures are not lost.
    EXPECT_EQ(order, (QStringList{"c2", "c1", "c4", "deleted"}));
    ASSERT_EQ(stats.plans.size(), 1);  // the inactive client's plan is not listed
    EXPECT_EQ(stats.plans[0].plan.id, "p4");
    // The plan began on 15 January, but its current period is the whole calendar month that holds
    // today, not a month counted from the 15th.
    EXPECT_EQ(stats.plans[0].period, (Period{day("2024-03-01"), day("2024-03-31")}));
    // A client with a plan is listed even when the span holds no truck of theirs.
    EXPECT_EQ(stats.clients[2].trucks, 0);
    EXPECT_EQ(stats.clients[2].plan, stats.plans[0]);
}

TEST_F(TruckStatsTest, LoadingTimeFromTheLastWorkingMoveToTheFirstFinalOne) {
    // Adds a second working status between loading and done, so that the last working move can
    // differ from the first.
    const StatusBook withWeighing({
        test::status({.id = "new", .sortOrder = 1, .initial = true}),
        test::status({.id = "loading", .sortOrder = 2}),
        test::status({.id = "weighing", .sortOrder = 3}),
        test::status({.id = "done", .sortOrder = 4, .final = true}),
        test::status({.id = "cancelled", .sortOrder = 5, .cancelled = true}),
    });
    const qint64 morning = QDateTime(today, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Milliseconds since the epoch: 10:15 is 615 minutes, or 36,900,000 ms, after midnight.
    const auto at = [&](int hour, int minute) { return morning + (hour * 60 + minute) * 60'000; };
    const auto event = [](const char* truckId, const char* status, qint64 when) {
        return DeliveryEvent{truckId, std::nullopt, status, std::nullopt, when};
    };
    struct Case {
        const char* what;
        QList<DeliveryEvent> events;
        std::optional<std::chrono::milliseconds> average;
    };
    using std::chrono::minutes;
    using std::chrono::seconds;
    // In the first case the events arrive out of order and must be sorted by time: 9:30 to 10:15
    // gives 45 minutes. In the last, a takes 10 minutes as the unknown status does not move the
    // mark, b takes 20 as its second "done" is ignored, and c takes 25 as "cancelled" does not end
    // the loading. 55 minutes over 3 trucks is 18:20. A truck without a positive duration gives no
    // average instead of a zero.
    const QList<Case> cases{
        {"from the second working move",
         {event("a", "done", at(10, 15)), event("a", "new", at(7, 0)), event("a", "loading", at(8, 0)),
          event("a", "weighing", at(9, 30))},
         minutes(45)},
        {"initial then final", {event("a", "new", at(7, 0)), event("a", "done", at(8, 0))}, std::nullopt},
        {"final at the very instant of the mark",
         {event("a", "loading", at(8, 0)), event("a", "done", at(8, 0))},
         std::nullopt},
        {"three trucks average 55 minutes over 3",
         {event("a", "loading", at(8, 0)), event("a", "unknown", at(8, 5)), event("a", "done", at(8, 10)),
          event("b", "loading", at(8, 0)), event("b", "done", at(8, 20)), event("b", "done", at(9, 0)),
          event("c", "loading", at(8, 0)), event("c", "cancelled", at(8, 20)), event("c", "done", at(8, 25)),
          event("outside", "loading", at(8, 0)), event("outside", "done", at(12, 0))},
         minutes(18) + seconds(20)},
    };
    // The truck's planned day decides whether it counts. "outside" is planned for the 22nd, so its
    // four hours stay out of the average although its events fall on today.
    const QList<Delivery> trucks{truck("a", "c1", today, "done"), truck("b", "c1", today, "done"),
                                 truck("c", "c2", today, "done"), truck("outside", "c2", day("2024-03-22"), "done")};
    for (const Case& c : cases) {
        const TruckStats stats =
            TruckStats::compute(clients, trucks, c.events, {}, {}, {}, truckTons, todaySpan, withWeighing, today);
        EXPECT_EQ(stats.avgLoading, c.average) << c.what;
    }
}

TEST_F(TruckStatsTest, TodayAndTomorrowWhateverTheRange) {
    // The last argument orders trucks within one day: 1 comes before 2, whatever their place in
    // the input. Done trucks stay in the list, cancelled ones do not.
    const QList<Delivery> trucks{
        truck("tomorrow", "c1", day("2024-03-21"), "new", std::nullopt, 1),
        truck("today-late", "c1", today, "done", std::nullopt, 2),
        truck("today-early", "c2", today, "loading", std::nullopt, 1),
        truck("tomorrow-cancelled", "c1", day("2024-03-21"), "cancelled"),
        truck("after", "c1", day("2024-03-22"), "new"),
        truck("before", "c1", day("2024-03-19"), "done"),
    };
    const QStringList expected{"today-early", "today-late", "tomorrow"};
    EXPECT_EQ(idsOf(compute(trucks, todaySpan).todayTomorrow), expected);
    // This span contains none of the trucks, yet the list is unchanged.
    EXPECT_EQ(idsOf(compute(trucks, DayRange{day("2024-02-01"), day("2024-02-29")}).todayTomorrow), expected);
}

}  // namespace
}  // namespace tarvesk
