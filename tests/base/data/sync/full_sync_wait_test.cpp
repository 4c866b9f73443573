#include "base/data/sync/full_sync_wait.h"

#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/sync_database.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class FullSyncWaitTest : public test::TempDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    QString onServer(const QString& sql) {
        SqliteConnection file(server_.databaseFile());
        sqlite3_busy_timeout(file.handle(), 5000);
        return file.select(sql).value(0).value(u"id"_s).toString();
    }

    test::LocalBackend server_;
};

// A truck dated before the window leaves the device that wrote it once the server has it; asking for all
// history brings it back, and the wait ends only once it is in.
TEST_F(FullSyncWaitTest, AfterAskingForAllHistoryTheWaitEndsOnceTheOldRowsAreIn) {
    test::Device device(path(u"device.sqlite"_s), server_.url(), u"manager"_s);
    device.connect();
    ASSERT_TRUE(device.synced());
    const QString old = QDate::currentDate().addDays(-400).toString(Qt::ISODate);
    device.run(
        u"INSERT INTO deliveries (id, client_id, scheduled_date, status_id, created_at) VALUES ('old-truck', ?, ?, ?, 1)"_s,
        {onServer(u"SELECT id FROM clients LIMIT 1"_s), old, onServer(u"SELECT id FROM delivery_statuses LIMIT 1"_s)});
    ASSERT_TRUE(device.waitFor([&] { return device.pending() == 0; }));
    ASSERT_TRUE(device.waitFor([&] { return !device.hasRow(u"deliveries"_s, u"old-truck"_s); }))
        << "the old truck stayed on a device without the older data";

    // As the session switches the older data on: the running stream ends, then one that asks for all.
    device.disconnect();
    const QDateTime since = QDateTime::currentDateTimeUtc();
    device.connect(QJsonObject{{u"history"_s, u"all"_s}});
    EXPECT_TRUE(test::await(waitForFullSyncAfter(device.database(), since, 30s)));
    EXPECT_TRUE(device.hasRow(u"deliveries"_s, u"old-truck"_s));
}

TEST_F(FullSyncWaitTest, WithoutAConnectionTheWaitGivesUpAtItsLimit) {
    test::Device device(path(u"device.sqlite"_s), server_.url(), u"manager"_s);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(test::await(waitForFullSyncAfter(device.database(), QDateTime::currentDateTimeUtc(), 300ms)));
    EXPECT_GE(timer.elapsed(), 290);
    EXPECT_LT(timer.elapsed(), 5000);
}

}  // namespace
}  // namespace tarvesk
