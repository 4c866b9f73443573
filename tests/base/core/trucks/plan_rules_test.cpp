/*
 * Tests the date rules beneath the plans: which period of a plan covers a day, what that period is
 * called, which plan answers for a client, how trucks are ordered, and which days have to be
 * loaded for a span. The period lookup is the base for the rest, because naming takes its result
 * and the load range widens to the periods it finds. It gives nothing for a day the plan doesn't
 * cover. The tests compare periods mostly as text, so a failure shows both dates.
 */
#include "base/core/trucks/plan_rules.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvesk {
namespace {

using test::day;
using test::plan;

// Turns a missing period into "none", so covered and uncovered days can share one table of
// expected strings.
std::string text(const std::optional<Period>& p) {
    if (!p) return "none";
    return (p->start.toString(Qt::ISODate) + " .. " + p->end.toString(Qt::ISODate)).toStdString();
}

// Builds a Period, which converts to the optional taken by the overload above, so expected and
// actual values are formatted by the same code.
std::string text(const QDate& a, const QDate& b) { return text(Period{a, b}); }

TEST(PlanRulesTest, PeriodOfEachKindOfPlan) {
    // With neither renewal nor an end date, a monthly plan covers only the rest of its starting
    // month, here 15 to 31 March.
    const ClientPlan firstMonthOnly = plan({.id = "p", .clientId = "c", .startDate = day("2024-03-15")});
    // With renewal, the first period starts on the 15th and later ones on the 1st of their month,
    // each ending with that month, leap years included.
    const ClientPlan renewing = plan({.id = "p", .clientId = "c", .startDate = day("2024-03-15"), .autoRenew = true});
    // The end date stays in force under renewal: it cuts the May period short at the 10th, and
    // that day is still covered.
    const ClientPlan limited = plan(
        {.id = "p", .clientId = "c", .startDate = day("2024-03-15"), .endDate = day("2024-05-10"), .autoRenew = true});
    const ClientPlan contract = plan({.id = "p",
                                      .clientId = "c",
                                      .periodType = PlanPeriod::contract,
                                      .startDate = day("2024-02-10"),
                                      .endDate = day("2024-06-30")});
    // A contract without an end date lasts just its starting day; it isn't open-ended the way a
    // batch is.
    const ClientPlan openContract =
        plan({.id = "p", .clientId = "c", .periodType = PlanPeriod::contract, .startDate = day("2024-02-10")});
    // The end date is given to show that it is ignored. By the rules alone a batch runs to the
    // sentinel day 9999-12-31, since only its trucks can decide when it closes.
    const ClientPlan batch = plan({.id = "p",
                                   .clientId = "c",
                                   .periodType = PlanPeriod::batch,
                                   .startDate = day("2024-03-05"),
                                   .endDate = day("2024-03-06")});
    struct Case {
        const char* name;
        ClientPlan plan;
        QDate day;
        std::string expected;
    };
    const QList<Case> cases{
        {"first month, inside", firstMonthOnly, day("2024-03-20"), text(day("2024-03-15"), day("2024-03-31"))},
        {"first month, start day", firstMonthOnly, day("2024-03-15"), text(day("2024-03-15"), day("2024-03-31"))},
        {"first month, next month", firstMonthOnly, day("2024-04-02"), "none"},
        {"first month, before start", firstMonthOnly, day("2024-03-10"), "none"},
        {"renewing, next month", renewing, day("2024-04-02"), text(day("2024-04-01"), day("2024-04-30"))},
        {"renewing, a year on", renewing, day("2025-02-28"), text(day("2025-02-01"), day("2025-02-28"))},
        {"renewing, leap February", renewing, day("2028-02-29"), text(day("2028-02-01"), day("2028-02-29"))},
        {"limited, last month", limited, day("2024-05-03"), text(day("2024-05-01"), day("2024-05-10"))},
        {"limited, limit day", limited, day("2024-05-10"), text(day("2024-05-01"), day("2024-05-10"))},
        {"limited, after limit", limited, day("2024-05-11"), "none"},
        {"contract, inside", contract, day("2024-04-01"), text(day("2024-02-10"), day("2024-06-30"))},
        {"contract, after end", contract, day("2024-07-01"), "none"},
        {"contract without end, start day", openContract, day("2024-02-10"),
         text(day("2024-02-10"), day("2024-02-10"))},
        {"contract without end, next day", openContract, day("2024-02-11"), "none"},
        {"batch ignores its end date", batch, day("2026-01-01"), text(day("2024-03-05"), day("9999-12-31"))},
        {"batch, before start", batch, day("2024-03-04"), "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(PlanRules::period(c.plan, c.day)), c.expected) << c.name;

    // The lookup results are dereferenced directly, which is valid because both plans cover 5
    // March.
    EXPECT_TRUE(PlanRules::isOpen(*PlanRules::period(batch, day("2024-03-05"))));
    EXPECT_FALSE(PlanRules::isOpen(*PlanRules::period(contract, day("2024-03-05"))));
}

TEST(PlanRulesTest, ShortNames) {
    const ClientPlan renewing = plan({.id = "p", .clientId = "c", .startDate = day("2024-03-15"), .autoRenew = true});
    // Without renewal, an end date turns a monthly plan into one long period, so 2 May is answered
    // with 15 March to 10 May and not with a period for May alone.
    const ClientPlan limited =
        plan({.id = "p", .clientId = "c", .startDate = day("2024-03-15"), .endDate = day("2024-05-10")});
    const ClientPlan contract = plan({.id = "p",
                                      .clientId = "c",
                                      .periodType = PlanPeriod::contract,
                                      .startDate = day("2024-02-10"),
                                      .endDate = day("2024-06-30")});
    const ClientPlan batch =
        plan({.id = "p", .clientId = "c", .periodType = PlanPeriod::batch, .startDate = day("2024-03-05")});
    const QString dash = QStringLiteral(u"–");
    const QString planWord = QStringLiteral(u"خطة ");
    // The name comes from the period, not the plan: the plan starts on 15 March, yet in May it is
    // called 1/5 to 31/5. Days and months have no leading zeros.
    EXPECT_EQ(PlanRules::shortName(renewing, *PlanRules::period(renewing, day("2024-05-20"))),
              planWord + "1/5" + dash + "31/5");
    EXPECT_EQ(PlanRules::shortName(limited, *PlanRules::period(limited, day("2024-05-02"))),
              planWord + "15/3" + dash + "10/5");
    EXPECT_EQ(PlanRules::shortName(contract, *PlanRules::period(contract, day("2024-05-02"))),
              planWord + "10/2" + dash + "30/6");
    EXPECT_EQ(PlanRules::shortName(batch, *PlanRules::period(batch, day("2024-05-02"))),
              QStringLiteral(u"دفعة من ") + "5/3");
    // The closed period is written out by hand because PlanRules::period returns an open one for a
    // batch. Once there is a real end, the name changes from "from 5/3" to a range.
    EXPECT_EQ(PlanRules::shortName(batch, Period{day("2024-03-05"), day("2024-03-19")}),
              QStringLiteral(u"دفعة ") + "5/3" + dash + "19/3");
}

TEST(PlanRulesTest, PlanForTakesTheCoveringPlanThatStartedLast) {
    const ClientPlan older = plan({.id = "older", .clientId = "c", .startDate = day("2024-01-01"), .autoRenew = true});
    const ClientPlan newer = plan({.id = "newer",
                                   .clientId = "c",
                                   .periodType = PlanPeriod::contract,
                                   .startDate = day("2024-03-01"),
                                   .endDate = day("2024-03-31")});
    const ClientPlan twin = plan({.id = "twin",
                                  .clientId = "c",
                                  .periodType = PlanPeriod::contract,
                                  .startDate = day("2024-03-01"),
                                  .endDate = day("2024-04-30")});
    const ClientPlan otherClient =
        plan({.id = "other", .clientId = "d", .startDate = day("2024-03-10"), .autoRenew = true});
    // The newest plan is not listed first among the client's plans by accident of date: "newer"
    // and "twin" start on the same day, so their place in this list settles the tie. "other"
    // starts later than both but belongs to another client.
    const QList<ClientPlan> plans{newer, otherClient, older, twin};

    const auto inMarch = PlanRules::planFor("c", day("2024-03-20"), plans);
    ASSERT_TRUE(inMarch);
    EXPECT_EQ(inMarch->plan.id, "newer");  // same start as twin, listed first
    EXPECT_EQ(inMarch->period, (Period{day("2024-03-01"), day("2024-03-31")}));

    // "newer" has ended, leaving "twin" and "older". The renewed period of "older" starts on 1
    // April, later than twin's 1 March, yet "twin" wins: it is the plan's own start date that
    // counts, not the period's.
    EXPECT_EQ(PlanRules::planFor("c", day("2024-04-10"), plans)->plan.id, "twin");
    // Both contracts are over by now, so the renewing plan from January is the only one left.
    EXPECT_EQ(PlanRules::planFor("c", day("2024-05-10"), plans)->plan.id, "older");
    EXPECT_FALSE(PlanRules::planFor("c", day("2023-12-31"), plans));
    EXPECT_FALSE(PlanRules::planFor("nobody", day("2024-03-20"), plans));
}

TEST(PlanRulesTest, TruckOrderIsDayThenCreationThenIdByCodeUnits) {
    using test::truck;
    // Four trucks share the day and two of the sort keys are covered by pairs that differ in
    // nothing else: A1, B1 and a1 tie on creation 5, so the id decides.
    QList<Delivery> trucks{
        truck("a1", "c", day("2024-03-02"), "s", {}, 5),   truck("B1", "c", day("2024-03-02"), "s", {}, 5),
        truck("z9", "c", day("2024-03-03"), "s", {}, 0),   truck("A1", "c", day("2024-03-02"), "s", {}, 5),
        truck("late", "c", day("2024-03-02"), "s", {}, 9), truck("never", "c", day("2024-03-02"), "s", {}, 0),
    };
    std::sort(trucks.begin(), trucks.end(), PlanRules::truckBefore);
    QStringList ids;
    for (const Delivery& t : trucks) ids << t.id;
    // Capital letters have lower code units than small ones, so B1 comes before a1, where a
    // dictionary order would put a1 next to A1. The day outranks creation: z9 has creation 0 but
    // comes last, being a day later.
    EXPECT_EQ(ids, QStringList({"never", "A1", "B1", "a1", "late", "z9"}));
    // A truck must compare equal to itself; std::sort needs an ordering in which no element comes
    // before itself.
    EXPECT_EQ(PlanRules::compareTrucks(trucks[1], trucks[1]), 0);
}

TEST(PlanRulesTest, LoadRangeCoversEveryPeriodTouchingTheSpan) {
    const QDate from = day("2024-03-08");
    const QDate to = day("2024-03-14");
    const ClientPlan renewing = plan({.id = "m", .clientId = "c", .startDate = day("2024-01-10"), .autoRenew = true});
    const ClientPlan startsInWeek =
        plan({.id = "w", .clientId = "c", .startDate = day("2024-03-10"), .autoRenew = true});
    const ClientPlan batch =
        plan({.id = "b", .clientId = "c", .periodType = PlanPeriod::batch, .startDate = day("2023-11-05")});
    const ClientPlan otherBatch =
        plan({.id = "b2", .clientId = "d", .periodType = PlanPeriod::batch, .startDate = day("2024-01-05")});
    const ClientPlan future = plan({.id = "f",
                                    .clientId = "c",
                                    .periodType = PlanPeriod::contract,
                                    .startDate = day("2024-03-20"),
                                    .endDate = day("2024-09-01")});
    const ClientPlan endsInWeek = plan({.id = "e",
                                        .clientId = "c",
                                        .periodType = PlanPeriod::contract,
                                        .startDate = day("2024-02-01"),
                                        .endDate = day("2024-03-12")});
    struct Case {
        const char* name;
        QList<ClientPlan> plans;
        DayRange expected;
    };
    // The range starts as the span itself and only grows. A period that begins after the first
    // day, or ends before the last one, leaves that side alone: the plan from 10 March keeps 8
    // March as the start, and the contract ending on 12 March keeps 14 March as the end. A batch
    // has no usable end, so it is capped at 120 days past the span, here 12 July 2024.
    const QList<Case> cases{
        {"no plans", {}, {from, to}},
        {"renewing monthly", {renewing}, {day("2024-03-01"), day("2024-03-31")}},
        {"monthly starting inside the week", {startsInWeek}, {from, day("2024-03-31")}},
        {"old batch", {batch}, {day("2023-11-05"), to.addDays(120)}},
        // Each open period reaches 120 days beyond the span, not 120 days beyond the previous one.
        {"two batches", {batch, otherBatch}, {day("2023-11-05"), to.addDays(120)}},
        {"plan starting after the span", {future}, {from, to}},
        {"contract ending inside the week", {endsInWeek}, {day("2024-02-01"), to}},
    };
    for (const Case& c : cases) {
        // Both spans are compared as text, which needs only their first and last days.
        const DayRange range = PlanRules::loadRange(c.plans, from, to);
        EXPECT_EQ(text(range.first, range.last), text(c.expected.first, c.expected.last)) << c.name;
    }
}

TEST(PlanRulesTest, LoadFromRepeatsUntilNoPeriodReachesFurtherBack) {
    // The monthly plan pulls the first day back to 1 March, into the contract of another client, whose
    // start (20 February) lies inside the monthly plan's February: only a second pass finds that.
    const ClientPlan monthly = plan({.id = "m", .clientId = "c", .startDate = day("2024-01-01"), .autoRenew = true});
    const ClientPlan contract = plan({.id = "k",
                                      .clientId = "d",
                                      .periodType = PlanPeriod::contract,
                                      .startDate = day("2024-02-20"),
                                      .endDate = day("2024-03-20")});
    // From 8 March, the monthly period reaches back to 1 March and the contract to 20 February.
    // That day lies in the monthly plan's February, which moves the start to 1 February. Nothing
    // reaches further back: the contract hadn't begun, and 1 February is itself the start of a
    // monthly period, so January is not pulled in.
    EXPECT_EQ(PlanRules::loadFrom({monthly, contract}, day("2024-03-08"), day("2024-03-14")), day("2024-02-01"));
    // The same plans in the other order must give the same day, so the result can't depend on
    // which plan is looked at first.
    EXPECT_EQ(PlanRules::loadFrom({contract, monthly}, day("2024-03-08"), day("2024-03-14")), day("2024-02-01"));
    // The end comes from the monthly plan's March period; the contract ends earlier, on 20 March,
    // and doesn't shorten it.
    EXPECT_EQ(PlanRules::loadRange({monthly, contract}, day("2024-03-08"), day("2024-03-14")),
              (DayRange{day("2024-02-01"), day("2024-03-31")}));
}

}  // namespace
}  // namespace tarvesk
