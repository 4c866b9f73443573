/*
 * Exercises the assignment of delivery trucks to the periods of a client's plans. Building a
 * ledger sorts the trucks, passes over cancelled ones and gives each remaining truck to the oldest
 * covering plan with room, or to the newest covering plan once they are all full. Each plan period
 * that receives trucks becomes a slot, which numbers its trucks from 1 and knows the day it filled
 * up. The tests then query the finished ledger by truck id, by client and day, or by week, mostly
 * comparing slots through their text keys.
 */
#include "base/core/trucks/plan_ledger.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace tarvesk {
namespace {

using test::day;
using test::plan;
using test::truck;

// A key is the plan's id and the first day of the period, joined by a bar, as in "A|2024-02-01".
// Comparing text lets one expectation cover both a slot and its absence, and makes failures
// readable.
QString slotName(const std::optional<PlanSlot>& slot) { return slot ? slot->key() : QStringLiteral("none"); }

class PlanLedgerTest : public ::testing::Test {
protected:
    // Client c's monthly plan in tons, renewed, from the first of March 2024.
    static ClientPlan marchTons(const QString& id, double target, const QDate& start = day("2024-03-01")) {
        return plan({.id = id,
                     .clientId = "c",
                     .unit = PlanUnit::tons,
                     .target = target,
                     .startDate = start,
                     .autoRenew = true});
    }

    // Tells the ledger which statuses cancel a truck and which count as delivered. An id the book
    // doesn't know is treated as neither.
    const StatusBook book = test::standardBook();
};

TEST_F(PlanLedgerTest, OlderPlansFillFirstAndTheNewestTakesTheOverflow) {
    const ClientPlan a =
        plan({.id = "A", .clientId = "c", .target = 10, .startDate = day("2024-01-01"), .autoRenew = true});
    const ClientPlan b = plan({.id = "B",
                               .clientId = "c",
                               .target = 5,
                               .periodType = PlanPeriod::contract,
                               .startDate = day("2024-01-15"),
                               .endDate = day("2024-03-31")});
    QList<Delivery> trucks = test::dailyTrucks("t", "c", day("2024-01-15"), 18);  // 15 Jan .. 1 Feb
    // A fixed seed keeps the shuffled order the same between runs on one standard library, so a
    // failure can be repeated.
    std::shuffle(trucks.begin(), trucks.end(), std::mt19937(7));

    const PlanLedger ledger = PlanLedger::build(trucks, {b, a}, book, 8.5);
    for (int i = 1; i <= 18; ++i) {
        const QString id = "t" + QString::number(i);
        // With both plans open in January, A takes t1 to t10 (15 to 24 January) and is full at 10.
        // B takes t11 to t15 up to its target of 5, then t16 and t17 as overflow, because it
        // started later than A. On 1 February A renews with an empty slot, and being the older
        // plan it gets t18 as its number 1.
        const QString expected = i <= 10 ? "A|2024-01-01" : i <= 17 ? "B|2024-01-15" : "A|2024-02-01";
        const int number = i <= 10 ? i : i <= 17 ? i - 10 : 1;
        EXPECT_EQ(slotName(ledger.slotOf(id)), expected) << id.toStdString();
        EXPECT_EQ(ledger.number(id), number) << id.toStdString();
    }
    QStringList order;
    for (const PlanSlot& s : ledger.planSlots()) order << s.key();
    EXPECT_EQ(order, QStringList({"A|2024-01-01", "B|2024-01-15", "A|2024-02-01"}));
    EXPECT_EQ(ledger.planSlots()[1].count(), 7);  // five up to target and two overflow
    EXPECT_EQ(ledger.planSlots()[1].fullAt(), day("2024-01-29"));
    EXPECT_EQ(ledger.slotsOf(a).size(), 2);
    // Both plans are full by 31 January, so a further truck would follow the same overflow rule
    // and go to the newer plan.
    EXPECT_EQ(slotName(ledger.choose("c", day("2024-01-31"))), "B|2024-01-15");
}

TEST_F(PlanLedgerTest, TruckOrderDecidesTheNumbersWhateverTheOrderGiven) {
    const ClientPlan monthly =
        plan({.id = "M", .clientId = "c", .target = 100, .startDate = day("2024-03-01"), .autoRenew = true});
    // Truck order: day, then creation time, then id; of two trucks with one id, the one counted last
    // answers for the id. "x" is cancelled.
    const QList<Delivery> trucks = {
        truck("d", "c", day("2024-03-01"), "new", {}, 9),   truck("x", "c", day("2024-03-01"), "cancelled", {}, 1),
        truck("c", "c", day("2024-03-02"), "new", {}, 1),   truck("a", "c", day("2024-03-02"), "new", {}, 5),
        truck("b", "c", day("2024-03-02"), "done", {}, 5),  truck("a10", "c", day("2024-03-03"), "new", {}, 0),
        truck("a9", "c", day("2024-03-03"), "new", {}, 0),  truck("dup", "c", day("2024-03-04"), "new", {}, 0),
        truck("dup", "c", day("2024-03-05"), "new", {}, 0),
    };
    // Both trucks named "dup" are counted, as 7 and 8, and the id answers with 8. "c" comes before
    // "a" because it was created earlier that day, while "a" and "b" tie on creation time and fall
    // back to the id. "a10" precedes "a9" because ids compare character by character, not as
    // numbers.
    const QList<std::pair<QString, int>> numbers = {{"d", 1},   {"c", 2},  {"a", 3},  {"b", 4},
                                                    {"a10", 5}, {"a9", 6}, {"dup", 8}};
    QList<Delivery> reversed(trucks.crbegin(), trucks.crend());
    QList<Delivery> shuffled = trucks;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    // A truck decades away makes the days too many to count through one by one.
    QList<Delivery> farApart = shuffled;
    // Inserted in the middle, so that this list isn't sorted by day either.
    farApart.insert(2, truck("far", "c", day("2090-06-01"), "new"));
    const std::pair<const char*, QList<Delivery>> cases[] = {
        {"in order", trucks}, {"reversed", reversed}, {"shuffled", shuffled}, {"far apart", farApart}};
    for (const auto& [name, given] : cases) {
        SCOPED_TRACE(name);
        const PlanLedger ledger = PlanLedger::build(given, {monthly}, book, 8.5);
        for (const auto& [id, number] : numbers) EXPECT_EQ(ledger.number(id), number) << id.toStdString();
        EXPECT_EQ(ledger.number("x"), std::nullopt);
        const PlanSlot& march = ledger.planSlots().first();
        // Nine trucks were given and one is cancelled, which leaves eight. Positions start at 0
        // while numbers start at 1, so position 7 holds number 8, the later "dup".
        ASSERT_EQ(march.truckCount(), 8);
        EXPECT_EQ(march.truckAt(7).scheduledDate, day("2024-03-05"));
        // The plan renews, so the distant truck opens a slot for June 2090 and is number 1 there;
        // it must not disturb the count for March.
        EXPECT_EQ(ledger.number("far"), given.size() > trucks.size() ? std::optional(1) : std::nullopt);
    }
}

TEST_F(PlanLedgerTest, UnweighedTrucksOfATonsPlanCountTheDefaultTons) {
    const ClientPlan tons = marchTons("T", 20);
    const ClientPlan later = marchTons("L", 100, day("2024-03-02"));
    const QList<Delivery> trucks = test::dailyTrucks("t", "c", day("2024-03-02"), 4);
    {
        const PlanLedger ledger = PlanLedger::build(trucks, {tons}, book, 8.5);
        const PlanSlot slot = *ledger.slotOf("t3");
        EXPECT_DOUBLE_EQ(slot.count(), 34);  // the fourth truck still comes here: nothing else covers it
        // Unweighed trucks add 8.5 each: 8.5, 17, then 25.5 on 4 March, the first total to reach
        // 20. The overflow truck raises the count to 34 but leaves the day of filling alone.
        EXPECT_EQ(slot.fullAt(), day("2024-03-04"));
        EXPECT_EQ(slot.trucks().size(), 4);
    }
    {
        const PlanLedger ledger = PlanLedger::build(trucks, {tons, later}, book, 8.5);
        // The truck that crosses the target is counted whole in the slot it joined, never split,
        // so T ends at 25.5 and L starts with the next truck.
        EXPECT_DOUBLE_EQ(ledger.slotOf("t3")->count(), 25.5);
        EXPECT_EQ(slotName(ledger.slotOf("t4")), "L|2024-03-02");
    }
    {
        QList<Delivery> weighed = trucks;
        // At 19.5 the plan still has room, however little, so it takes a full second truck and
        // ends at 28.
        weighed[0].weightTons = 19.5;  // 19.5 + 8.5 passes 20 on the second truck
        const PlanLedger ledger = PlanLedger::build(weighed, {tons, later}, book, 8.5);
        EXPECT_EQ(ledger.slotOf("t2")->fullAt(), day("2024-03-03"));
        EXPECT_EQ(slotName(ledger.slotOf("t3")), "L|2024-03-02");
    }
}

TEST_F(PlanLedgerTest, ABatchClosesOnTheDayItFills) {
    const ClientPlan batch = plan(
        {.id = "B", .clientId = "c", .target = 3, .periodType = PlanPeriod::batch, .startDate = day("2024-03-01")});
    QList<Delivery> trucks = test::dailyTrucks("t", "c", day("2024-03-01"), 3);
    // Shares its day with t3 but must rank behind it: the second half of this test expects t3 to
    // take the last place in the batch.
    trucks.append(truck("same-day", "c", day("2024-03-03"), "new", {}, 1));
    trucks.append(truck("next-day", "c", day("2024-03-04"), "new"));
    {
        const PlanLedger ledger = PlanLedger::build(trucks, {batch}, book, 8.5);
        const PlanSlot slot = *ledger.slotOf("t1");
        // An open batch has no end of its own; the third truck reaches the target and so fixes the
        // end at 3 March.
        EXPECT_EQ(slot.period(), (Period{day("2024-03-01"), day("2024-03-03")}));
        // The batch still covers the whole of its closing day, so with no other plan to go to, a
        // fourth truck on that day joins it as overflow. From the next day on nothing covers the
        // client.
        EXPECT_EQ(slotName(ledger.slotOf("same-day")), "B|2024-03-01");
        EXPECT_EQ(slotName(ledger.slotOf("next-day")), "none");
        EXPECT_FALSE(ledger.number("next-day"));
        EXPECT_EQ(slotName(ledger.choose("c", day("2024-03-04"))), "none");
    }
    {
        const ClientPlan monthly =
            plan({.id = "M", .clientId = "c", .target = 10, .startDate = day("2024-03-01"), .autoRenew = true});
        const PlanLedger ledger = PlanLedger::build(trucks, {monthly, batch}, book, 8.5);
        // Same start date: the batch's id "B" sorts before "M", so the batch is the older plan.
        EXPECT_EQ(slotName(ledger.slotOf("t3")), "B|2024-03-01");
        // The batch is full and the monthly plan has room, so the truck goes there although the
        // batch still covers the day. Overflow applies only when no covering plan has room.
        EXPECT_EQ(slotName(ledger.slotOf("same-day")), "M|2024-03-01");
        EXPECT_EQ(slotName(ledger.slotOf("next-day")), "M|2024-03-01");
    }
}

TEST_F(PlanLedgerTest, CancelledAndUncoveredTrucksHaveNoSlot) {
    const ClientPlan p =
        plan({.id = "P", .clientId = "c", .target = 2, .startDate = day("2024-03-05"), .autoRenew = true});
    const QList<Delivery> trucks{
        truck("cancelled", "c", day("2024-03-05"), "cancelled"),
        truck("kept", "c", day("2024-03-06"), "new"),
        truck("early", "c", day("2024-03-04"), "new"),
        truck("planless", "other", day("2024-03-06"), "new"),
        truck("stray-status", "c", day("2024-03-07"), "deleted-status"),
    };
    const PlanLedger ledger = PlanLedger::build(trucks, {p}, book, 8.5);
    // Three different reasons for having no slot: a status that cancels, a day before the plan
    // starts, and a client without a plan.
    for (const char* id : {"cancelled", "early", "planless"}) {
        EXPECT_FALSE(ledger.slotOf(id)) << id;
        EXPECT_FALSE(ledger.number(id)) << id;
    }
    EXPECT_EQ(ledger.number("kept"), 1);
    EXPECT_EQ(ledger.number("stray-status"), 2);  // a deleted status is not cancelled
    // "kept" and "stray-status" make up the 2; the cancelled truck on the plan's first day uses up
    // no place.
    EXPECT_EQ(ledger.slotOf("kept")->count(), 2);
    EXPECT_FALSE(ledger.choose("other", day("2024-03-06")));
    EXPECT_FALSE(ledger.choose("c", day("2024-03-04")));
}

TEST_F(PlanLedgerTest, ATargetThatIsNoNumberIsAlwaysFull) {
    const ClientPlan broken =
        plan({.id = "A", .clientId = "c", .target = std::nan(""), .startDate = day("2024-03-01"), .autoRenew = true});
    const ClientPlan fine =
        plan({.id = "B", .clientId = "c", .target = 5, .startDate = day("2024-03-02"), .autoRenew = true});
    // A is older and covers the day, so it would win the truck if it had room. Comparisons with
    // NaN are false, so "count < target" and "count >= target" disagree about whether such a plan
    // has room; the expected result is that it has none and the truck moves on to B.
    const PlanLedger ledger = PlanLedger::build({truck("t", "c", day("2024-03-05"), "new")}, {broken, fine}, book, 8.5);
    EXPECT_EQ(slotName(ledger.slotOf("t")), "B|2024-03-02");
}

TEST_F(PlanLedgerTest, PlansWithoutIdKeepSlotsOfTheirOwn) {
    const ClientPlan first = plan({.clientId = "c", .target = 1, .startDate = day("2024-03-01"), .autoRenew = true});
    const ClientPlan second = plan({.clientId = "c", .target = 1, .startDate = day("2024-03-01"), .autoRenew = true});
    const PlanLedger ledger =
        PlanLedger::build(test::dailyTrucks("t", "c", day("2024-03-01"), 2), {first, second}, book, 8.5);
    // The plan's position in the given list stands in for the missing id. Without it the two
    // plans, which also share their start date, would have the same key and their trucks would run
    // together. Each holds one truck, so t2 finds the first full and goes to the second.
    EXPECT_EQ(slotName(ledger.slotOf("t1")), "#0|2024-03-01");
    EXPECT_EQ(slotName(ledger.slotOf("t2")), "#1|2024-03-01");
}

TEST_F(PlanLedgerTest, HeadlineShowsTheSlotsTouchedAndTheOneANewTruckWouldJoin) {
    const ClientPlan a =
        plan({.id = "A", .clientId = "c", .target = 2, .startDate = day("2024-03-01"), .autoRenew = true});
    const ClientPlan b = plan({.id = "B",
                               .clientId = "c",
                               .target = 5,
                               .periodType = PlanPeriod::contract,
                               .startDate = day("2024-03-05"),
                               .endDate = day("2024-04-30")});
    const QList<Delivery> trucks = test::dailyTrucks("t", "c", day("2024-03-02"), 3);  // 2, 3, 4 March
    const PlanLedger ledger = PlanLedger::build(trucks, {a, b}, book, 8.5);

    // Week of 1 March: A is full (2 trucks), the third truck overflows into A too (B starts on the 5th).
    const auto week = ledger.headline("c", day("2024-03-01"), day("2024-03-07"), day("2024-03-06"));
    ASSERT_TRUE(week);
    // On the 6th A stands at 3 of 2 and B is empty, so a new truck would go to B. That makes B the
    // main slot although no truck has opened it yet; A is listed beside it because its trucks fall
    // in the week.
    EXPECT_EQ(week->main.key(), "B|2024-03-05");  // the fresh slot a new truck on the 6th joins
    EXPECT_EQ(week->main.count(), 0);
    ASSERT_EQ(week->others.size(), 1);
    EXPECT_EQ(week->others[0].key(), "A|2024-03-01");
    EXPECT_EQ(week->others[0].trucks().size(), 3);

    // A week without trucks shows the slot the focus day would join, with its earlier trucks.
    const auto quiet = ledger.headline("c", day("2024-03-22"), day("2024-03-28"), day("2024-03-22"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->main.key(), "B|2024-03-05");
    // A's March slot covers this week too, but none of its trucks are scheduled in it, so it isn't
    // listed.
    EXPECT_TRUE(quiet->others.isEmpty());
    const auto april = ledger.headline("c", day("2024-04-01"), day("2024-04-07"), day("2024-04-01"));
    // A's renewed April slot is empty, and A is older than B, so the choice moves back to A even
    // though B still has room.
    EXPECT_EQ(april->main.key(), "A|2024-04-01");
    EXPECT_EQ(april->others.size(), 0);

    // No plan of the client covers these February days, so there is neither a touched slot nor one
    // to join.
    EXPECT_FALSE(ledger.headline("c", day("2024-02-01"), day("2024-02-07"), day("2024-02-01")));
    EXPECT_FALSE(ledger.headline("nobody", day("2024-03-01"), day("2024-03-07"), day("2024-03-01")));
}

TEST_F(PlanLedgerTest, ProgressOfASlotUsesTheLedgersDefaultTons) {
    const ClientPlan tons = marchTons("T", 100);
    const PlanLedger ledger = PlanLedger::build(test::dailyTrucks("t", "c", day("2024-03-02"), 2), {tons}, book, 7);
    // Neither truck is weighed, so 2 × 7 = 14; another default, such as the 8.5 used elsewhere,
    // would show up here.
    EXPECT_DOUBLE_EQ(ledger.progressOf(*ledger.slotOf("t1"), book).booked, 14);
}

TEST_F(PlanLedgerTest, ProgressOfASlotCountsItsTrucksWithTheBookGiven) {
    const ClientPlan tons = marchTons("T", 100);
    const ClientPlan batch = plan(
        {.id = "B", .clientId = "d", .target = 2, .periodType = PlanPeriod::batch, .startDate = day("2024-03-01")});
    const QList<Delivery> trucks = {
        truck("w", "c", day("2024-03-02"), "done", 30.5), truck("u", "c", day("2024-03-03"), "done"),
        truck("o", "c", day("2024-03-04"), "new", 12.25), truck("x", "c", day("2024-03-05"), "cancelled", 40.0),
        truck("s", "c", day("2024-03-06"), "stray", 0.1), truck("b1", "d", day("2024-03-02"), "done"),
        truck("b2", "d", day("2024-03-03"), "loading"),   truck("a", "c", day("2024-04-02"), "done", 5.0),
    };
    const PlanLedger ledger = PlanLedger::build(trucks, {tons, batch}, book, 7.5);
    // The same statuses in a book of their own, and a book in which "done" cancels and "new" delivers.
    const StatusBook rebuilt(book.statuses());
    const StatusBook other({test::status({.id = "done", .sortOrder = 1, .cancelled = true}),
                            test::status({.id = "new", .sortOrder = 2, .final = true})});
    ASSERT_EQ(ledger.planSlots().size(), 3);
    // Whatever the ledger worked out while being built must not leak into progress asked for with
    // another book. Each slot is therefore compared with a fresh count over the same trucks: with
    // the original book, with an equal book that is a separate object, and with one that gives the
    // statuses other meanings. The slots themselves stay as they were built.
    for (const PlanSlot& slot : ledger.planSlots()) {
        for (const StatusBook* given : {&book, &rebuilt, &other}) {
            const PlanProgress expected =
                PlanProgress::of(slot.plan(), slot.period(), slot.trucks(), *given, ledger.defaultTons());
            EXPECT_EQ(ledger.progressOf(slot, *given), expected) << slot.key().toStdString();
        }
    }
    const PlanProgress first = ledger.progressOf(*ledger.slotOf("w"), book);
    // "u" is delivered but unweighed, so it adds nothing here and 7.5 to the booked tons.
    EXPECT_DOUBLE_EQ(first.done, 30.5);
    EXPECT_DOUBLE_EQ(first.booked, 30.5 + 7.5 + 12.25 + 0.1);
    // w, u, o and s; x is cancelled, and a belongs to the April slot.
    EXPECT_EQ(first.trucks, 4);
}

}  // namespace
}  // namespace tarvesk
