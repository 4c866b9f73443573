/*
 * Checks the notices built from trucks and plans: the morning summary and late list, plan
 * warnings, and status changes made elsewhere. Each builder takes its trucks, clients, status book
 * and current time or day as arguments and returns a list of alerts, so the tests fix the clock by
 * passing a date. Alerts are compared by number, key, texts and time. The numbers come from
 * separate ranges for each kind, while the key tells one occasion from another.
 */
#include "base/core/trucks/truck_alerts.h"
#include "base/core/utils/fmt.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tarvesk {
namespace {

using test::day;
using test::plan;
using test::truck;

// The result is in local time, as no zone is given, which is why the clock change test below can
// switch zones through the environment.
QDateTime at(const char* isoDay, int hour, int minute = 0) { return QDateTime(day(isoDay), QTime(hour, minute)); }

TEST(TruckAlertIdsTest, IdsComeFromAStableUnsignedHash) {
    // 32-bit FNV-1a of the UTF-8 text; "a" and "truck-42" have the top bit set.
    EXPECT_EQ(TruckAlerts::stableHash(""), 2166136261u);
    // This value modulo 800 is 620, and 7100 + 620 gives the 7720 expected for plan "a" below.
    // Read as a signed number it would be negative, and the remainder could pull the result under
    // 7100.
    EXPECT_EQ(TruckAlerts::stableHash("a"), 3826002220u);
    EXPECT_EQ(TruckAlerts::planWarningId(plan({.id = "plan-1", .clientId = "c"})), 7312);
    EXPECT_EQ(TruckAlerts::planWarningId(plan({.id = "a", .clientId = "c"})), 7720);
    EXPECT_EQ(TruckAlerts::planWarningId(plan({.clientId = "c-9"})), 7320);  // no id: the client's
    EXPECT_EQ(TruckAlerts::statusChangeId("truck-42"), 7909);
    EXPECT_EQ(TruckAlerts::statusChangeId("plan-1"), 7922);
    // The ids end in an Arabic letter, so the hash also runs over multi-byte UTF-8. Plan warnings
    // stay within 7100 to 7899 and status changes within 7900 to 7998, so the two kinds cannot
    // clash. Within a kind they can: 2000 ids share 99 status change numbers.
    for (int i = 0; i < 2000; ++i) {
        const QString id = QStringLiteral("id-%1-\u0639").arg(i);
        const int planId = TruckAlerts::planWarningId(plan({.id = id, .clientId = "c"}));
        const int truckId = TruckAlerts::statusChangeId(id);
        ASSERT_TRUE(planId >= 7100 && planId <= 7899) << planId;
        ASSERT_TRUE(truckId >= 7900 && truckId <= 7998) << truckId;
    }
}

TEST(TruckAlertsTest, NextDayStartIsTheStartOfTheNextProductionDay) {
    // Before the start hour the next start is still on the same date. At the exact hour that start
    // counts as already reached, so the answer moves to the following day.
    EXPECT_EQ(TruckAlerts::nextDayStart(at("2024-03-10", 5), 6), at("2024-03-10", 6));
    EXPECT_EQ(TruckAlerts::nextDayStart(at("2024-03-10", 10), 6), at("2024-03-11", 6));
    EXPECT_EQ(TruckAlerts::nextDayStart(at("2024-03-10", 6), 6), at("2024-03-11", 6));
    EXPECT_EQ(TruckAlerts::nextDayStart(at("2024-03-10", 0, 30), 0), at("2024-03-11", 0));
}

// Cairo's clock jumps from 00:00 to 01:00 on 2024-04-26: the day starts at the first minute that exists.
TEST(TruckAlertsTest, ADayStartInAClockChangeGapMovesToTheFirstValidMinute) {
    // The zone belongs to the whole process, so the old value is kept and put back for the tests
    // that run afterwards.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Africa/Cairo");
    tzset();
    // Both values are worked out while the Cairo zone is in force. The first aims at the missing
    // midnight of 26 April, the second at the ordinary one of 27 April.
    const QDateTime start = TruckAlerts::nextDayStart(at("2024-04-25", 15), 0);
    const QDateTime ordinary = TruckAlerts::nextDayStart(at("2024-04-26", 15), 0);
    // A null value means the variable was not set, so it is removed again instead of being left
    // behind as an empty one.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();

    // The zone is restored before this point because a failed ASSERT leaves the test at once and
    // would skip the cleanup.
    ASSERT_TRUE(start.isValid());
    EXPECT_EQ(start.date(), day("2024-04-26"));
    EXPECT_EQ(start.time(), QTime(1, 0));
    EXPECT_EQ(ordinary.time(), QTime(0, 0));
}

class MorningAlertsTest : public ::testing::Test {
protected:
    QList<TruckAlert> morning(const QList<Delivery>& trucks) const {
        // At 10:00 on 10 March, with days starting at 6, the next start is 11 March at 06:00. The
        // tests below therefore treat the 11th as the day being announced.
        return TruckAlerts::morning(clients, trucks, at("2024-03-10", 10), 6, book);
    }

    const StatusBook book = test::standardBook();
    const QList<Client> clients{test::client("c1", "Nile"), test::client("c2", "Delta")};
};

TEST_F(MorningAlertsTest, NothingToSayGivesNoAlert) {
    EXPECT_TRUE(morning({}).isEmpty());
    // One truck is final, one is cancelled and one is a day too far ahead, so neither the summary
    // nor the late list has anything to report.
    EXPECT_TRUE(morning({truck("d", "c1", day("2024-03-09"), "done"), truck("x", "c1", day("2024-03-11"), "cancelled"),
                         truck("f", "c1", day("2024-03-12"), "new")})
                    .isEmpty());
}

TEST_F(MorningAlertsTest, SummarisesTheNextDaysTrucksByStatusInOrderOfAppearance) {
    const QList<TruckAlert> alerts = morning({
        truck("t1", "c1", day("2024-03-11"), "loading"),
        truck("t2", "c2", day("2024-03-11"), "new"),
        truck("t3", "c1", day("2024-03-11"), "loading"),
        truck("t4", "c1", day("2024-03-11"), "cancelled"),
    });
    ASSERT_EQ(alerts.size(), 1);
    // The cancelled truck is missing from both the total of 3 and the body. Loading comes before
    // new because t1 appears first, although the book sorts new ahead of loading.
    EXPECT_EQ(alerts[0], (TruckAlert{.id = 7001,
                                     .key = "morning:2024-03-11",
                                     .title = QStringLiteral(u"عربيات اليوم: ") + "3",
                                     .body = "loading 2" + QStringLiteral(u" · ") + "new 1",
                                     .at = at("2024-03-11", 6)}));
}

TEST_F(MorningAlertsTest, ADeletedStatusCountsUnderAQuestionMark) {
    const QList<TruckAlert> alerts = morning({truck("t1", "c1", day("2024-03-11"), "deleted")});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].body, QStringLiteral(u"؟") + " 1");
}

TEST_F(MorningAlertsTest, TodaysOpenTrucksAreLateByTheNextDay) {
    const QList<TruckAlert> alerts = morning({
        truck("y1", "c2", day("2024-03-10"), "new"),
        truck("y2", "c1", day("2024-03-09"), "loading"),
        truck("y3", "c2", day("2024-03-01"), "deleted"),
        truck("y4", "gone", day("2024-03-08"), "new"),
        truck("y5", "c1", day("2024-03-08"), "done"),
        truck("y6", "c1", day("2024-03-08"), "cancelled"),
        truck("n1", "c1", day("2024-03-11"), "new"),
    });
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].id, 7001);
    // Lateness is measured from 11 March, so y1, dated the 10th, already counts. y1 to y4 make the
    // 4; y1 and y3 are the two for Delta, and y4, whose client is not in the list, goes under the
    // question mark.
    EXPECT_EQ(alerts[1], (TruckAlert{.id = 7002,
                                     .key = "late:2024-03-11",
                                     .title = QStringLiteral(u"عربيات متأخرة: ") + "4",
                                     .body = "Delta 2" + QStringLiteral(u"، ") + "Nile 1" + QStringLiteral(u"، ") +
                                             QStringLiteral(u"؟") + " 1",
                                     .at = at("2024-03-11", 6)}));
}

class PlanAlertsTest : public ::testing::Test {
protected:
    QList<TruckAlert> alertsFor(const ClientPlan& p, const QList<Delivery>& trucks, bool active = true) const {
        // The plan's client is the only one passed in, and its active flag is what the inactive
        // client test switches off.
        return TruckAlerts::plans({test::client("c", "Nile", 0, active)}, trucks, {p}, book, today, 8.5);
    }
    QList<Delivery> trucks(int done, int open) const {
        // The two prefixes keep the ids distinct, as both lists number their trucks from 1.
        QList<Delivery> result = test::dailyTrucks("d", "c", day("2024-03-01"), done, "done");
        result.append(test::dailyTrucks("o", "c", day("2024-03-02"), open, "new"));
        return result;
    }

    const StatusBook book = test::standardBook();
    const QDate today = day("2024-03-16");
    const ClientPlan monthly =
        plan({.id = "p", .clientId = "c", .target = 10, .startDate = day("2024-01-01"), .autoRenew = true});
};

TEST_F(PlanAlertsTest, NearlyComplete) {
    const QList<TruckAlert> alerts = alertsFor(monthly, trucks(9, 0));
    ASSERT_EQ(alerts.size(), 1);
    // The plan started in January and renews monthly, so on 16 March the current period began on 1
    // March. The key carries that start and stays the same for the whole period. No time is set,
    // unlike in the morning alerts.
    EXPECT_EQ(alerts[0], (TruckAlert{.id = TruckAlerts::planWarningId(monthly),
                                     .key = "nearly:p:2024-03-01",
                                     .title = QStringLiteral(u"خطة ") + "Nile" + QStringLiteral(u" قاربت على الاكتمال"),
                                     .body = "9/10 (90%).",
                                     .at = std::nullopt}));
}

TEST_F(PlanAlertsTest, ExceededWinsWhateverThePace) {
    // With 1 of 10 done by mid-month the plan is behind as well, yet only the exceeded alert comes
    // out.
    const QList<TruckAlert> alerts = alertsFor(monthly, trucks(1, 10));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].key, "exceeded:p:2024-03-01");
    EXPECT_EQ(alerts[0].title, QStringLiteral(u"تجاوز خطة ") + "Nile");
    EXPECT_EQ(alerts[0].body, QStringLiteral(u"المسجل ") + "11" + QStringLiteral(u" عربية") +
                                  QStringLiteral(u" والمستهدف ") + "10 " + QStringLiteral(u"في الفترة ") +
                                  Fmt::range(day("2024-03-01"), day("2024-03-31")) + ".");
}

TEST_F(PlanAlertsTest, AnExceededBatchOfTonsNamesItsStart) {
    const ClientPlan batch = plan({.id = "b",
                                   .clientId = "c",
                                   .unit = PlanUnit::tons,
                                   .target = 20,
                                   .periodType = PlanPeriod::batch,
                                   .startDate = day("2024-03-01")});
    // 12 + 12 on 15 March fills and passes the batch, which closes that day; today (16th) no longer
    // falls inside it, so it is reported only on the day it filled.
    const QList<Delivery> loads{truck("a", "c", day("2024-03-15"), "done", 12.0),
                                truck("b", "c", day("2024-03-15"), "new", 12.0)};
    EXPECT_TRUE(alertsFor(batch, loads).isEmpty());
    // Called directly because alertsFor always passes the 16th as today.
    const QList<TruckAlert> alerts =
        TruckAlerts::plans({test::client("c", "Nile")}, loads, {batch}, book, day("2024-03-15"), 8.5);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].key, "exceeded:b:2024-03-01");
    // The period closed when it filled, so it is named as a span of days.
    EXPECT_EQ(alerts[0].body, QStringLiteral(u"المسجل ") + "24" + QStringLiteral(u" طن") +
                                  QStringLiteral(u" والمستهدف ") + "20 " + QStringLiteral(u"في الفترة ") +
                                  Fmt::range(day("2024-03-01"), day("2024-03-15")) + ".");
}

TEST_F(PlanAlertsTest, BehindPaceOncePerDay) {
    // 16 of 31 days is 0.516, and 0.516 - 0.3 = 0.216 is just over the 0.2 limit. The key holds
    // today's date instead of the period start, so it changes from day to day.
    const QList<TruckAlert> alerts = alertsFor(monthly, trucks(3, 0));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].key, "behind:p:2024-03-16");
    EXPECT_EQ(alerts[0].title, QStringLiteral(u"خطة ") + "Nile" + QStringLiteral(u" متأخرة عن المعدل"));
    EXPECT_EQ(alerts[0].body, QStringLiteral(u"تم ") + "30" + QStringLiteral(u"% من الخطة (") + "3/10" +
                                  QStringLiteral(u") ومضى ") + "52" + QStringLiteral(u"% من الفترة."));
    EXPECT_TRUE(alertsFor(monthly, trucks(4, 0)).isEmpty());  // 0.516 - 0.4 is not over 0.2
}

TEST_F(PlanAlertsTest, NoAlertForABatchBehindOrAnInactiveClient) {
    const ClientPlan batch = plan(
        {.id = "b", .clientId = "c", .target = 10, .periodType = PlanPeriod::batch, .startDate = day("2023-01-01")});
    // No truck has been booked in over a year, but a batch has no end date here to measure a pace
    // against.
    EXPECT_TRUE(alertsFor(batch, {}).isEmpty());
    // The same trucks raise alerts in the tests above when the client is active.
    EXPECT_TRUE(alertsFor(monthly, trucks(9, 0), false).isEmpty());
    EXPECT_TRUE(alertsFor(monthly, trucks(1, 10), false).isEmpty());
}

TEST(StatusChangeAlertsTest, ReportsChangesMadeElsewhereOnly) {
    const StatusBook book = test::standardBook();
    // t4 is left out on purpose: without an earlier status there is no change to report.
    const QHash<QString, QString> previous{{"t1", "new"}, {"t2", "new"}, {"t3", "new"}, {"t5", "new"}};
    const QList<Delivery> trucks{
        truck("t1", "c1", day("2024-03-11"), "loading"),   truck("t2", "c1", day("2024-03-11"), "new"),  // unchanged
        truck("t3", "c1", day("2024-03-11"), "loading"),  // changed on this device
        truck("t4", "c1", day("2024-03-11"), "loading"),  // seen for the first time
        truck("t5", "gone", day("2024-03-12"), "deleted"),
    };
    const QList<TruckAlert> alerts =
        TruckAlerts::statusChanges(previous, {"t3"}, {test::client("c1", "Nile")}, trucks, book);
    ASSERT_EQ(alerts.size(), 2);
    const QString was = QStringLiteral(u" · كانت ");
    // The key names the new status, so a later change of the same truck gets a new key while its
    // number stays the same.
    EXPECT_EQ(alerts[0], (TruckAlert{.id = TruckAlerts::statusChangeId("t1"),
                                     .key = "status:t1:loading",
                                     .title = "Nile: loading",
                                     .body = Fmt::dayAr(day("2024-03-11")) + " 11/3" + was + "new",
                                     .at = std::nullopt}));
    EXPECT_EQ(alerts[1].key, "status:t5:deleted");
    // The client is unknown, so a general word stands in for the name, and the deleted status
    // leaves nothing after the colon.
    EXPECT_EQ(alerts[1].title, QStringLiteral(u"عربية") + ": ");
    EXPECT_EQ(alerts[1].body, Fmt::dayAr(day("2024-03-12")) + " 12/3" + was + "new");
}

}  // namespace
}  // namespace tarvesk
