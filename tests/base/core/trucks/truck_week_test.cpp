#include "base/core/trucks/truck_week.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::plan;
using test::truck;

QStringList idsOf(const QList<Delivery>& trucks) {
    QStringList ids;
    for (const Delivery& t : trucks) ids << t.id;
    return ids;
}

QStringList idsOf(const QList<Client>& clients) {
    QStringList ids;
    for (const Client& c : clients) ids << c.id;
    return ids;
}

// A week from Friday 8 March 2024 to Thursday 14 March.
class TruckWeekTest : public ::testing::Test {
protected:
    TruckWeek weekOf(const QDate& start, const QDate& today) const {
        return TruckWeek::build(clients, trucks, plans, book, today, start, 8.5);
    }

    const StatusBook book = test::standardBook();
    const QList<Client> clients{
        test::client("zed", "Zed", 1),          test::client("amr", "Amr", 1),
        test::client("first", "Yara", 0),       test::client("asleep", "Sleeping", 0, false),
        test::client("idle", "Idle", 2, false), test::client("none", "No plans", 3),
    };
    const QList<ClientPlan> plans{
        // amr: 5 trucks a month, then a contract that takes the overflow from 10 March.
        plan({.id = "amr-m", .clientId = "amr", .target = 5, .startDate = day("2024-01-01"), .autoRenew = true}),
        plan({.id = "amr-k",
              .clientId = "amr",
              .target = 20,
              .periodType = PlanPeriod::contract,
              .startDate = day("2024-03-10"),
              .endDate = day("2024-06-30")}),
        // zed: tons per month.
        plan({.id = "zed-t",
              .clientId = "zed",
              .unit = PlanUnit::tons,
              .target = 100,
              .startDate = day("2024-03-01"),
              .autoRenew = true}),
        // first: a plan that only starts on the week's Tuesday.
        plan({.id = "first-m", .clientId = "first", .target = 4, .startDate = day("2024-03-12"), .autoRenew = true}),
    };
    const QList<Delivery> trucks{
        // Before the week: four trucks of amr's March period.
        truck("a1", "amr", day("2024-03-01"), "done"),
        truck("a2", "amr", day("2024-03-02"), "done"),
        truck("a3", "amr", day("2024-03-04"), "done"),
        truck("a4", "amr", day("2024-03-06"), "new"),
        // In the week.
        truck("a5", "amr", day("2024-03-08"), "new", {}, 2),
        truck("a6", "amr", day("2024-03-08"), "loading", {}, 1),
        truck("a7", "amr", day("2024-03-11"), "new"),
        truck("ax", "amr", day("2024-03-11"), "cancelled"),
        truck("z1", "zed", day("2024-03-09"), "done", 30.0),
        truck("z2", "zed", day("2024-03-13"), "new"),
        truck("s1", "asleep", day("2024-03-10"), "new"),
        truck("n1", "none", day("2024-03-14"), "new"),
        // After the week, still in amr's contract.
        truck("a8", "amr", day("2024-03-20"), "new"),
    };
};

TEST_F(TruckWeekTest, LaysOutTheDaysTrucksAndCells) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    ASSERT_EQ(week.days().size(), 7);
    EXPECT_EQ(week.days().first(), day("2024-03-08"));
    EXPECT_EQ(week.weekEnd(), day("2024-03-14"));
    EXPECT_EQ(idsOf(week.trucks()), QStringList({"a6", "a5", "z1", "s1", "a7", "ax", "z2", "n1"}));
    // Trucks of the loaded days outside the week (a4, a8) are in no cell.
    const struct {
        const char* client;
        QDate day;
        QStringList ids;
    } cells[] = {
        {"amr", day("2024-03-08"), {"a6", "a5"}},
        {"amr", day("2024-03-11"), {"a7", "ax"}},
        {"none", day("2024-03-14"), {"n1"}},
        {"amr", day("2024-03-09"), {}},
        {"amr", day("2024-03-06"), {}},
        {"amr", day("2024-03-20"), {}},
        {"amr", QDate(), {}},
        {"nobody", day("2024-03-08"), {}},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(idsOf(week.cell(c.client, c.day)), c.ids) << c.client;
    }
    EXPECT_EQ(idsOf(week.onDay(day("2024-03-11"))), QStringList({"a7", "ax"}));
    EXPECT_EQ(week.countWithStatus("new"), 5);
    EXPECT_EQ(week.countWithStatus("cancelled"), 1);
    EXPECT_EQ(week.today(), day("2024-03-11"));
}

TEST_F(TruckWeekTest, ShowsActiveClientsAndInactiveOnesWithTrucksInOrder) {
    EXPECT_EQ(idsOf(weekOf(day("2024-03-08"), day("2024-03-11")).clients()),
              QStringList({"asleep", "first", "amr", "zed", "none"}));
    const TruckWeek next = weekOf(day("2024-03-15"), day("2024-03-11"));
    EXPECT_EQ(idsOf(next.clients()), QStringList({"first", "amr", "zed", "none"}));
    EXPECT_FALSE(next.client("asleep"));
    EXPECT_EQ(next.client("amr")->nameAr, "Amr");
}

TEST_F(TruckWeekTest, NumbersCountFromTheFirstTruckOfThePeriodBeforeTheWeek) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    EXPECT_EQ(week.number(week.cell("amr", day("2024-03-08"))[0]), 5);  // a6: a1..a4 came before
    EXPECT_EQ(week.number(week.cell("amr", day("2024-03-11"))[0]), 1);  // a7 overflows into the contract
    EXPECT_FALSE(week.number(week.cell("amr", day("2024-03-11"))[1]));  // cancelled
    EXPECT_FALSE(week.number(week.cell("none", day("2024-03-14"))[0]));
    EXPECT_EQ(week.ledger().number("a8"), 2);
}

TEST_F(TruckWeekTest, HeadingFiguresFollowTheFocusDay) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    // amr: the monthly period is full (a1..a5); the contract has a7 and a8; focus on the 11th.
    const auto amr = week.progress("amr");
    ASSERT_TRUE(amr);
    EXPECT_EQ(amr->plan.id, "amr-k");
    EXPECT_EQ(amr->trucks, 2);
    ASSERT_EQ(week.otherPlans("amr").size(), 1);
    EXPECT_EQ(week.otherPlans("amr")[0].plan.id, "amr-m");
    EXPECT_EQ(week.otherPlans("amr")[0].trucks, 6);

    EXPECT_DOUBLE_EQ(week.progress("zed")->booked, 38.5);
    EXPECT_TRUE(week.otherPlans("zed").isEmpty());

    // first's plan only covers from Tuesday: found by trying the days of the week in turn.
    EXPECT_EQ(week.progress("first")->plan.id, "first-m");
    EXPECT_EQ(week.progress("first")->trucks, 0);

    EXPECT_FALSE(week.progress("none"));
    EXPECT_TRUE(week.otherPlans("none").isEmpty());
}

TEST_F(TruckWeekTest, PastAndFutureWeeksFocusOnTheirFirstDay) {
    // Viewed from April, the focus is 8 March, where a new truck would overflow into the monthly
    // period (the contract starts on the 10th); the first slot not full among amr-m and amr-k is the
    // contract, which has trucks in the week.
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-04-20"));
    EXPECT_EQ(week.progress("amr")->plan.id, "amr-k");
    const TruckWeek early = weekOf(day("2024-03-01"), day("2024-04-20"));
    EXPECT_EQ(early.progress("amr")->plan.id, "amr-m");
    EXPECT_TRUE(early.otherPlans("amr").isEmpty());
}

TEST_F(TruckWeekTest, PlansOfACellAndOfANewTruck) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    const QList<PlanProgress> friday = week.plansOn("amr", day("2024-03-08"));
    ASSERT_EQ(friday.size(), 1);
    EXPECT_EQ(friday[0].plan.id, "amr-m");
    // An empty cell gives the period a new truck would join.
    const QList<PlanProgress> tuesday = week.plansOn("amr", day("2024-03-12"));
    ASSERT_EQ(tuesday.size(), 1);
    EXPECT_EQ(tuesday[0].plan.id, "amr-k");
    EXPECT_EQ(week.planOn("amr", day("2024-03-12"))->plan.id, "amr-k");
    EXPECT_TRUE(week.plansOn("none", day("2024-03-14")).isEmpty());
    EXPECT_FALSE(week.planOn("none", day("2024-03-14")));
}

TEST_F(TruckWeekTest, ConfirmsWeightOnlyWhenATonsTruckBecomesFinal) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    const Delivery z1 = week.cell("zed", day("2024-03-09"))[0];  // already done
    const Delivery z2 = week.cell("zed", day("2024-03-13"))[0];
    const Delivery a7 = week.cell("amr", day("2024-03-11"))[0];
    const Delivery n1 = week.cell("none", day("2024-03-14"))[0];
    Delivery unassigned = z2;  // a cancelled truck has no slot, but a plan through planOn
    unassigned.id = "z-cancelled";
    unassigned.statusId = "cancelled";
    EXPECT_TRUE(week.confirmsWeight("done", z2));
    EXPECT_TRUE(week.confirmsWeight("done", unassigned));
    EXPECT_FALSE(week.confirmsWeight("done", z1));
    EXPECT_FALSE(week.confirmsWeight("loading", z2));
    EXPECT_FALSE(week.confirmsWeight("done", a7));
    EXPECT_FALSE(week.confirmsWeight("done", n1));
    EXPECT_EQ(week.planOf(unassigned)->id, "zed-t");
    EXPECT_FALSE(week.planOf(n1));
}

TEST_F(TruckWeekTest, LateTrucksAreOnlyTheWeeksOwn) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    // a4 (6 March) is open and earlier, but not in the week.
    EXPECT_EQ(idsOf(week.late()), QStringList({"a6", "a5", "s1"}));
    EXPECT_TRUE(week.isLate(week.cell("asleep", day("2024-03-10"))[0]));
    EXPECT_FALSE(week.isLate(week.cell("amr", day("2024-03-11"))[0]));
}

TEST_F(TruckWeekTest, CellFiguresAreWorkedOutWithTheWeek) {
    QList<Delivery> more = trucks;
    // A busy cell: its first six statuses shown, every weight counted but the cancelled truck's.
    for (int i = 0; i < 7; ++i) {
        more << truck(QString("b%1").arg(i), "zed", day("2024-03-12"), i == 6 ? "cancelled" : "loading", 2.5);
    }
    const TruckWeek week = TruckWeek::build(clients, more, plans, book, day("2024-03-11"), day("2024-03-08"), 8.5);
    const struct {
        const char* client;
        QDate day;
        TruckCellSummary figures;
    } cells[] = {
        {"amr", day("2024-03-08"), {.count = 2, .late = true, .statuses = {"loading", "new"}}},
        {"amr", day("2024-03-11"), {.count = 2, .late = false, .statuses = {"new", "cancelled"}}},
        {"zed", day("2024-03-09"), {.count = 1, .tons = 30.0, .statuses = {"done"}}},
        {"zed",
         day("2024-03-12"),
         {.count = 7, .tons = 15.0, .statuses = {"loading", "loading", "loading", "loading", "loading", "loading"}}},
        {"amr", day("2024-03-09"), {}},
        {"amr", day("2024-03-20"), {}},
        {"nobody", day("2024-03-08"), {}},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString() + " " + c.client);
        const TruckCellSummary figures = week.cellSummary(c.client, c.day);
        EXPECT_EQ(figures.count, c.figures.count);
        EXPECT_EQ(figures.late, c.figures.late);
        EXPECT_EQ(figures.tons, c.figures.tons);
        EXPECT_EQ(figures.statuses, c.figures.statuses);
        // The same figures as the cell's trucks give.
        EXPECT_TRUE(figures == week.summarize(week.cell(c.client, c.day)));
    }
    EXPECT_EQ(week.dayCount(day("2024-03-12")), 7);
    EXPECT_EQ(week.dayCount(day("2024-03-11")), 2);
    EXPECT_EQ(week.dayCount(day("2024-03-20")), 0);
    EXPECT_EQ(week.lateCount(), week.late().size());
    EXPECT_EQ(week.countWithStatus("loading"), 7);
    EXPECT_EQ(week.countWithStatus("nothing"), 0);
}

TEST_F(TruckWeekTest, ContainsTheDaysOfTheWeekOnly) {
    const TruckWeek week = weekOf(day("2024-03-08"), day("2024-03-11"));
    EXPECT_TRUE(week.containsDay(QDateTime(day("2024-03-14"), QTime(23, 0))));
    EXPECT_TRUE(week.containsDay(day("2024-03-08")));
    EXPECT_FALSE(week.containsDay(day("2024-03-15")));
    EXPECT_FALSE(week.containsDay(day("2024-03-07")));
}

}  // namespace
}  // namespace tarvesk
