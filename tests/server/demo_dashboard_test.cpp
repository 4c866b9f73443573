#include "server/demo_seed.h"
#include "server/sql_database.h"
#include "server/store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QDateTime>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// What the demo plant gives every dashboard card to show on a first run.
class DemoDashboardTest : public test::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        server::Store store(path(u"demo.sqlite"_s));
        seededAt_ = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(server::DemoSeed::run(store, u"pass"_s).has_value());
    }
    qlonglong scalar(const QString& sql) {
        server::SqlDatabase db(path(u"demo.sqlite"_s));
        return db.query(sql).first().value(0).toLongLong();
    }

    qint64 seededAt_ = 0;
};

TEST_F(DemoDashboardTest, EveryCardHasFigures) {
    const qint64 day = 24LL * 3600 * 1000;
    // Two months of runs on every cooker, one drying past the seeded maximum of 60 minutes, one morning
    // idle for hours.
    EXPECT_GE(scalar(u"SELECT count(DISTINCT production_date) FROM machine_sessions"_s), 60);
    EXPECT_LE(scalar(u"SELECT min(started_at) FROM machine_sessions"_s), seededAt_ - 59 * day);
    EXPECT_EQ(
        scalar(u"SELECT count(*) FROM machine_phases WHERE phase = 'drying' AND ended_at - started_at > 90 * 60000"_s),
        1);
    EXPECT_GE(scalar(u"SELECT count(*) FROM machine_sessions a JOIN machine_sessions b ON a.machine_id = b.machine_id"
                     " AND a.production_date = b.production_date AND b.started_at - a.ended_at > 4 * 3600000"
                     " AND NOT EXISTS (SELECT 1 FROM machine_sessions c WHERE c.machine_id = a.machine_id"
                     " AND c.started_at > a.started_at AND c.started_at < b.started_at)"_s),
              1);
    // Trucks loaded with weights, valued by their own price or their plan's, through a loading step.
    EXPECT_GT(scalar(u"SELECT count(*) FROM deliveries d JOIN delivery_statuses s ON s.id = d.status_id"
                     " WHERE s.is_final = 1 AND d.weight_tons > 0"_s),
              20);
    EXPECT_EQ(scalar(u"SELECT count(*) FROM plan_prices"_s), scalar(u"SELECT count(*) FROM client_plans"_s));
    EXPECT_GT(scalar(u"SELECT count(*) FROM delivery_prices"_s), 0);
    EXPECT_GT(scalar(u"SELECT count(*) FROM delivery_events e JOIN delivery_statuses s ON s.id = e.to_status_id"
                     " WHERE s.is_final = 1 AND e.from_status_id IS NOT NULL"_s),
              20);
    // Three devices with different last syncs, and last night's backup.
    EXPECT_EQ(scalar(u"SELECT count(DISTINCT last_synced_at) FROM device_status"_s), 3);
    const qlonglong backup = scalar(u"SELECT value FROM app_settings WHERE key = 'last_backup_at'"_s);
    EXPECT_NEAR(double(backup), double(seededAt_ - day), 60'000.0);
}

}  // namespace
}  // namespace tarvesk
