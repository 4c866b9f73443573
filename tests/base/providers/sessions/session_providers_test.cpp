/*
 * Drives the running sessions over a database file with a clock the test can move. Changes enter
 * either through the notifier, whose awaited action comes back with the lists already reloaded, or
 * as plain SQL, which the lists notice a moment later, so those tests spin until the new state
 * shows. The machines on show, the session of a machine, the sheet day and the planned alarms are
 * then read from the same container.
 */
#include "base/providers/sessions/session_providers.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/sessions/sessions_dao_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/stopwatch_alerts_provider.h"
#include "tests/support/async.h"
#include "tests/support/session_world.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kMinute = 60'000;
// The same machine as the m1 row that SetUp adds, so it can be passed to start without reading the
// machine list.
const Machine kCooker{"m1", "C1", "كوكر 1", 1, true};

class SessionProvidersTest : public test::TempDirTest {
protected:
    void SetUp() override {
        world_ = std::make_unique<test::SessionWorld>(path("session.sqlite"));
        world_->addMachine("m1", "C1", "كوكر 1", 1);
        world_->addMachine("m2", "C2", "كوكر 2", 2);
        world_->addMachine("m3", "C3", "كوكر 3", 3, false);
    }
    void TearDown() override { world_.reset(); }

    ProviderContainer& c() { return world_->container(); }
    std::shared_ptr<RunningSessionsNotifier> sessions() { return c().read(runningSessionsProvider.notifier()); }
    QList<CookSession> running() { return test::await(c().future(runningSessionsProvider)); }
    // A running session as replication would bring it.
    void addRunning(const QString& id, const QString& machine, qint64 start, const QString& status = "none",
                    const QVariant& resolution = {}) {
        // The end time is left out, so the session counts as running; its boiling phase below
        // starts at the same moment.
        world_->exec(
            "INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, "
            "conflict_status, resolution) VALUES (?, ?, 'normal', '2025-03-10', ?, ?, ?)",
            {id, machine, start, status, resolution});
        world_->exec("INSERT INTO machine_phases (id, session_id, phase, started_at) VALUES (?, ?, 'boiling', ?)",
                     {id + "-p", id, start});
    }

    std::unique_ptr<test::SessionWorld> world_;
};

QStringList idsOf(const QList<CookSession>& list) {
    QStringList ids;
    for (const CookSession& s : list) ids << s.id;
    return ids;
}

TEST_F(SessionProvidersTest, AnActionReturnsOnlyOnceTheRunningListAndTheFlaggedListAreRead) {
    auto flagged = c().listen(
        flaggedSessionsProvider, [](const AsyncValue<QList<CookSession>>&) {}, true);
    // Reads 0 until the tables' first revision is in. The wait below needs a value above 0, so
    // that a later rise comes from the started session and not from the first load.
    const auto revision = [&] { return c().read(tableRevisionProvider(kSessionTablesKey)).valueOrNull().value_or(0); };
    ASSERT_TRUE(test::spinUntil([&] { return c().read(flaggedSessionsProvider).hasValue() && revision() > 0; }));
    EXPECT_TRUE(running().isEmpty());
    const int revisionBefore = revision();

    const CookSession started = test::await(sessions()->start(kCooker, SessionType::normal, false, std::nullopt));
    // No event loop turn in between: the lists are already the new ones.
    EXPECT_EQ(idsOf(c().read(runningSessionsProvider).value()), QStringList{started.id});
    EXPECT_EQ(started.startedBy, QString("u1"));
    EXPECT_EQ(started.startedAt, world_->now());
    // The world's clock stands at 09:00 on 10 March, past the day start, so the production date is
    // the calendar day.
    EXPECT_EQ(started.productionDate, QDate(2025, 3, 10));

    // A refused correction reloads nothing; its text comes back. Counted once the start's own change
    // has reached the session tables' signal and the list it reloads has settled.
    ASSERT_TRUE(test::spinUntil([&] {
        return revision() > revisionBefore && !c().read(runningSessionsProvider).isLoading();
    }));
    int rebuilds = 0;
    auto counting = c().listen(runningSessionsProvider, [&](const AsyncValue<QList<CookSession>>&) { ++rebuilds; });
    // One minute ahead of the clock. A refused correction comes back as text, while a busy machine
    // makes start throw.
    const auto refusal = test::await(sessions()->correctTimes(started.id, std::nullopt, world_->now() + kMinute));
    EXPECT_EQ(refusal, QStringLiteral(u"الوقت لا يمكن أن يكون في المستقبل."));
    // Leaves time for a late reload to be counted; checked at once, 0 would prove nothing.
    test::spin(50);
    EXPECT_EQ(rebuilds, 0);

    // The busy refusal reaches the caller unchanged.
    EXPECT_THROW(test::await(sessions()->start(kCooker, SessionType::normal, false, std::nullopt)),
                 MachineBusyException);
}

TEST_F(SessionProvidersTest, WhichMachinesAndWhichSessionEachShows) {
    const qint64 t = world_->now() - 30 * kMinute;
    // On m1 the unflagged session wins although it began a minute after the flagged one. On m2 the
    // session resolved as a mistake is passed over although it is the older, so the flagged one
    // shows. The unknown m9 has no session and gives none.
    addRunning("flag-1", "m1", t, "flagged");
    addRunning("real-1", "m1", t + kMinute);
    addRunning("flag-2", "m2", t, "flagged");
    addRunning("mistake-2", "m2", t - kMinute, "resolved", "mistake");
    addRunning("off-3", "m3", t);

    struct Case {
        QString machine;
        std::optional<QString> shown;
    };
    const QList<Case> cases = {{"m1", "real-1"}, {"m2", "flag-2"}, {"m3", "off-3"}, {"m9", std::nullopt}};
    auto keepMachines = c().listen(
        activeMachinesProvider, [](const QList<Machine>&) {}, true);
    ASSERT_TRUE(test::spinUntil([&] { return c().read(activeMachinesProvider).size() == 3; }));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.machine.toStdString());
        const std::optional<CookSession> shown = c().read(machineSessionProvider(k.machine));
        EXPECT_EQ(shown ? std::optional<QString>(shown->id) : std::nullopt, k.shown);
    }
    // With flag-2 swapped and the other session a mistake, m2 has nothing left to show, although
    // neither row has an end time.
    world_->exec("UPDATE machine_sessions SET resolution = 'swapped' WHERE id = 'flag-2'");
    ASSERT_TRUE(test::spinUntil([&] { return !c().read(machineSessionProvider("m2")).has_value(); }));

    // The inactive machine is listed while it has a running session, and only then.
    test::await(sessions()->end("off-3"));
    // Read without waiting: the awaited end has already reloaded the running list that the
    // machines on show depend on.
    QStringList codes;
    for (const Machine& m : c().read(activeMachinesProvider)) codes << m.code;
    EXPECT_EQ(codes, QStringList({"C1", "C2"}));
}

TEST_F(SessionProvidersTest, TheSheetDayMovesByCalendarDays) {
    // 06:30 belongs to the day before with the default day-start hour 7.
    world_->advance(-(2 * 60 + 30) * kMinute);
    auto day = c().read(sheetDayProvider.notifier());
    EXPECT_EQ(c().read(sheetDayProvider), QDate(2025, 3, 9));
    EXPECT_EQ(day->set(QDate(2024, 3, 1)), QDate(2024, 3, 1));
    // 2024 is a leap year, so the day before 1 March is 29 February. Both set and shift return the
    // day they moved to.
    EXPECT_EQ(day->shift(-1), QDate(2024, 2, 29));
    EXPECT_EQ(c().read(sheetDayProvider), QDate(2024, 2, 29));
}

// A notification service whose first replacement waits, so that later plans arrive while it runs.
class SlowFirstReplacement : public test::RecordingNotifications {
public:
    QCoro::Task<void> replaceScheduled(NotificationChannel channel, QList<ScheduledNotification> list) override {
        // The counter goes up before the wait, so the first call sleeps and later ones do not. The
        // size is noted after it, which makes the order that of finished replacements.
        if (replacements++ == 0) co_await QCoro::sleepFor(200ms);
        order.append(list.size());
        scheduled.insert(channel, list);
    }
    QList<qsizetype> order;
};

TEST_F(SessionProvidersTest, PlansReachTheServiceOneAfterTheOtherNewestLast) {
    auto service = std::make_shared<SlowFirstReplacement>();
    auto schedule = std::make_shared<AlertSchedule>(service);
    const auto item = [](int id) {
        return ScheduledNotification{id, NotificationChannel::alarm, "t", "b", QDateTime::currentDateTime()};
    };
    // A plan replaces two lists, one after the other, so it leaves two sizes: 0 and 1 for the
    // first. While that one sleeps, the second plan is pushed out by the third, whose sizes are 0
    // and 3; no 2 appears.
    schedule->replace({}, {item(1)});
    schedule->replace({}, {item(1), item(2)});
    schedule->replace({}, {item(1), item(2), item(3)});
    ASSERT_TRUE(test::spinUntil([&] { return schedule->isIdle(); }));
    // The first plan, then only the newest of those that waited.
    EXPECT_EQ(service->order, QList<qsizetype>({0, 1, 0, 3}));
    EXPECT_EQ(service->on(NotificationChannel::alarm).size(), 3);
}

TEST_F(SessionProvidersTest, AlertsFollowTheRunningListAndSettledSessionsStopRinging) {
    auto& recorded = world_->notifications();
    auto alerts = c().listen(
        stopwatchAlertsProvider, [](bool) {}, true);
    // An empty plan still replaces both lists, hence two replacements before any session exists.
    ASSERT_TRUE(test::spinUntil([&] { return recorded.replacements >= 2; }));
    EXPECT_TRUE(recorded.on(NotificationChannel::alarm).isEmpty());

    const CookSession started = test::await(sessions()->start(kCooker, SessionType::normal, false, std::nullopt));
    ASSERT_TRUE(test::spinUntil([&] { return recorded.on(NotificationChannel::alarm).size() == 3; }));
    // The boiling alert at 15 minutes on the device's clock, then its two reminders.
    const auto alarms = recorded.on(NotificationChannel::alarm);
    EXPECT_EQ(alarms[0].at.toMSecsSinceEpoch(), started.startedAt + 15 * kMinute);
    EXPECT_EQ(alarms[2].at.toMSecsSinceEpoch(), started.startedAt + 25 * kMinute);

    // The ticker alone never re-plans (once the reloads after the start have settled).
    test::spin(500);
    const int before = recorded.replacements;
    auto ticks = c().listen(
        nowTickerProvider, [](const AsyncValue<qint64>&) {}, true);
    world_->advance(kMinute);
    test::spin(1300);
    EXPECT_EQ(recorded.replacements, before);

    test::await(sessions()->resolve(started.id, Resolution::mistake));
    // Resolving as a mistake also ends the session, so the next plan has no alarm left for it.
    ASSERT_TRUE(test::spinUntil([&] { return recorded.on(NotificationChannel::alarm).isEmpty(); }));
    EXPECT_TRUE(running().isEmpty());  // ended with its decision
}

}  // namespace
}  // namespace tarvesk
