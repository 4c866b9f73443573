#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/sessions/session_providers.h"

#include "tests/base/core/dashboard/session_fixtures.h"
#include "tests/base/features/dashboard/dashboard_world.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvesk {
namespace {

class DashboardProvidersTest : public test::TempDirTest {
protected:
    void SetUp() override {
        world_ = std::make_unique<test::DashboardWorld>(path("dashboard.sqlite"));
        world_->plantStatuses();
    }
    void TearDown() override { world_.reset(); }

    ProviderContainer& c() { return world_->container(); }
    TruckStats trucks(StatsRange range) { return test::await(c().future(truckStatsProvider(range))); }

    std::unique_ptr<test::DashboardWorld> world_;
};

// The late list looks a month back from today whatever the span; the late count of the clients and
// the figures are the span's alone.
TEST_F(DashboardProvidersTest, LateTrucksReachAMonthBackTheFiguresOnlyTheSpan) {
    world_->setLocal(QDateTime(QDate(2026, 3, 11), QTime(10, 0)));  // a Wednesday
    const QString client = world_->client(QStringLiteral(u"النصر"), 1);
    const QString monthAgo = world_->truck(client, QDate(2026, 2, 9), "s-new");        // 30 days back
    world_->truck(client, QDate(2026, 2, 1), "s-loading");                             // 38 days back
    const QString yesterday = world_->truck(client, QDate(2026, 3, 10), "s-loading");  // in the week
    world_->truck(client, QDate(2026, 3, 11), "s-done", 20.0);

    const TruckStats today = trucks(StatsRange::today);
    QStringList late;
    for (const Delivery& truck : today.late) late << truck.id;
    EXPECT_EQ(late, (QStringList{monthAgo, yesterday}));
    EXPECT_TRUE(today.lateByClient.isEmpty());
    EXPECT_EQ(today.trucks, 1);
    EXPECT_DOUBLE_EQ(today.tonsLoaded(), 20.0);

    // The week runs from Friday 6 March: yesterday's truck is late inside it.
    const TruckStats week = trucks(StatsRange::week);
    EXPECT_EQ(week.late.size(), 2);
    ASSERT_EQ(week.lateByClient.size(), 1);
    EXPECT_EQ(week.lateByClient.first().count, 1);
    EXPECT_EQ(week.trucks, 2);
}

// A change to a delivery table, here a price written later, recomputes the kept statistics.
TEST_F(DashboardProvidersTest, StatisticsFollowTheirTables) {
    world_->setLocal(QDateTime(QDate(2026, 3, 11), QTime(10, 0)));
    const QString client = world_->client(QStringLiteral(u"النصر"), 1);
    const QString truck = world_->truck(client, QDate(2026, 3, 11), "s-done", 10.0);
    Subscription watch = c().listen(
        truckStatsProvider(StatsRange::month), [](const AsyncValue<TruckStats>&) {}, true);
    EXPECT_DOUBLE_EQ(trucks(StatsRange::month).value(), 0.0);
    world_->truckPrice(truck, 300.0);
    ASSERT_TRUE(test::spinUntil([&] {
        const auto value = c().read(truckStatsProvider(StatsRange::month)).valueOrNull();
        return value && value->value() == 3000.0;
    }));
}

// The today span is the production day: before the day-start hour it is still the previous date, and at
// the hour it moves on by itself, with today's figures: yesterday's open truck becomes late. In Cairo,
// on the Friday whose midnight the clocks skip.
TEST_F(DashboardProvidersTest, TheDayStartHourMovesTodayOnByItself) {
    const test::ScopedZone zone("Africa/Cairo");
    const QString client = world_->client(QStringLiteral(u"النصر"), 1);
    const QString open = world_->truck(client, QDate(2024, 4, 25), "s-loading");
    world_->setLocal(QDateTime(QDate(2024, 4, 26), QTime(6, 59, 59, 900)));
    Subscription watch = c().listen(
        truckStatsProvider(StatsRange::today), [](const AsyncValue<TruckStats>&) {}, true);

    EXPECT_EQ(c().read(statsSpanProvider(StatsRange::today)), (DayRange{QDate(2024, 4, 25), QDate(2024, 4, 25)}));
    TruckStats before = trucks(StatsRange::today);
    EXPECT_EQ(before.trucks, 1);
    EXPECT_TRUE(before.late.isEmpty());

    world_->advance(150);  // 07:00:00.050
    ASSERT_TRUE(test::spinUntil(
        [&] { return c().read(statsSpanProvider(StatsRange::today)).first == QDate(2024, 4, 26); }, 3000));
    EXPECT_EQ(c().read(statsSpanProvider(StatsRange::week)), (DayRange{QDate(2024, 4, 26), QDate(2024, 5, 2)}));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto value = c().read(truckStatsProvider(StatsRange::today)).valueOrNull();
        return value && value->late.size() == 1;
    }));
    const TruckStats after = trucks(StatsRange::today);
    EXPECT_EQ(after.late.first().id, open);
    EXPECT_EQ(after.trucks, 0);
    EXPECT_TRUE(after.byStatus.isEmpty());
}

// Newest sync first, never-synced last, deleted rows left out, names from the public profiles.
TEST_F(DashboardProvidersTest, DeviceReportsNewestSyncFirst) {
    world_->addProfile("u-a", QStringLiteral(u"أحمد"));
    world_->deviceRow("u-a", "admin", "1.2.0", qint64(2000));
    world_->deviceRow("u-nobody", "staff", "1.1.0", QVariant());
    world_->deviceRow("u-a", "staff", "1.2.1", qint64(5000));
    world_->deviceRow("u-a", "staff", "0.9.0", qint64(9000), qint64(1));
    const QList<DeviceReport> reports = test::await(c().future(deviceReportsProvider));
    const QList<DeviceReport> expected = {
        {QStringLiteral(u"أحمد"), "staff", "1.2.1", 5000},
        {QStringLiteral(u"أحمد"), "admin", "1.2.0", 2000},
        {QString(), "staff", "1.1.0", std::nullopt},
    };
    EXPECT_EQ(reports, expected);
}

// The refresh recomputes what does not follow a table by itself: an open pause's minutes grow with the
// clock only after it.
TEST_F(DashboardProvidersTest, RefreshRecomputesEveryStatistic) {
    const QDateTime start(QDate(2026, 3, 11), QTime(9, 0));
    world_->setLocal(start.addSecs(3600));
    world_->addMachine("m1", "K1", QStringLiteral(u"كوكر 1"), 1);
    const QString session =
        world_->session("m1", QDate(2026, 3, 11), start.toMSecsSinceEpoch(), "drying", std::nullopt);
    world_->exec("INSERT INTO phase_pauses (id, phase_id, paused_at, reason, note) VALUES ('pp', ?, ?, 'other', '')",
                 {session + "-p", start.addSecs(1800).toMSecsSinceEpoch()});
    const auto pauseMinutes = [&] {
        const CookerStats stats = test::await(c().future(cookerStatsProvider(StatsRange::today)));
        return stats.pauses.isEmpty() ? -1 : stats.pauses.first().minutes;
    };
    // The figures are worked out again once the target book is in; only after that does the clock move.
    test::await(c().future(targetBookProvider));
    EXPECT_EQ(pauseMinutes(), 30);
    world_->advance(10 * 60'000);
    EXPECT_EQ(pauseMinutes(), 30);
    refreshDashboard(c());
    EXPECT_EQ(pauseMinutes(), 40);
}

}  // namespace
}  // namespace tarvesk
