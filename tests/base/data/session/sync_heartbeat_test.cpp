/*
 * Checks what SyncHeartbeat does after a sync: it measures the server clock again when that is due
 * and writes a device_status row telling when this device last synced, each at its own interval. A
 * pass measures first and reports second, so even the first row carries server time. The tests
 * move deviceNow_ by hand, the fake server answers 5 seconds ahead and counts its calls, and
 * rows() reads back what was written. Several heartbeats may be built on one database and one
 * clock; the offset and the stored report time then carry over from one to the next.
 */
#include "base/data/session/sync_heartbeat.h"
#include "base/core/errors/app_errors.h"
#include "base/data/database/local_state.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <qcoro/qcorotimer.h>
#include <QJsonArray>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr qint64 kStart = 1'700'000'000'000;

class SyncHeartbeatTest : public test::TempDirTest {
protected:
    void SetUp() override {
        sync_ = test::await(SyncDatabase::open(path(u"h.sqlite"_s), u"k"_s, sessionSchema()));
        // The clock reads deviceNow_ at each call, so assigning to it is all a test needs to let
        // time pass.
        clock_ = std::make_unique<ServerClock>([this] { return deviceNow_; });
    }

    // Each call builds a new heartbeat over the same database and clock, as after a restart of the
    // app with its data kept.
    std::unique_ptr<SyncHeartbeat> heartbeat(const QString& user = u"u-1"_s, const QString& device = u"dev-1"_s) {
        return std::make_unique<SyncHeartbeat>(AppDatabase(*sync_), *clock_, serverTime(),
                                               SyncHeartbeat::Device{user, device, u"admin"_s, u"1.4.0"_s});
    }
    // The server runs 5 seconds ahead; each call is counted.
    ServerTimeFunction serverTime() {
        return [this]() -> QCoro::Task<qint64> {
            // Counted before the possible throw, so failed attempts show in the number too.
            ++serverCalls_;
            if (serverFails_) throw FormatError(u"no now_ms"_s);
            co_return deviceNow_ + 5000;
        };
    }
    SqlRows rows() { return test::await(sync_->getAll(u"SELECT * FROM device_status ORDER BY user_id, device_id"_s)); }

    std::unique_ptr<SyncDatabase> sync_;
    std::unique_ptr<ServerClock> clock_;
    qint64 deviceNow_ = kStart;
    int serverCalls_ = 0;
    bool serverFails_ = false;
};

// Time passes in four steps: at the start both measuring and reporting are due, after 30 seconds
// neither, after kClockRefreshMs only the measuring, after kReportMs the report as well.
TEST_F(SyncHeartbeatTest, TwoSyncsThirtySecondsApartMeasureAndReportOnce) {
    auto beat = heartbeat();
    test::await(beat->onSynced());
    EXPECT_EQ(serverCalls_, 1);
    EXPECT_EQ(clock_->offsetMs(), 5000);
    SqlRows written = rows();
    ASSERT_EQ(written.size(), 1);
    // The id is computed from user, device and flavour, which is why a later report updates this
    // row instead of adding a second one.
    EXPECT_EQ(written[0][u"id"_s].toString(), SyncHeartbeat::rowId(u"u-1"_s, u"dev-1"_s, u"admin"_s));
    EXPECT_EQ(written[0][u"last_synced_at"_s].toLongLong(), kStart + 5000);
    EXPECT_EQ(written[0][u"app_version"_s].toString(), u"1.4.0"_s);
    EXPECT_EQ(written[0][u"app_flavor"_s].toString(), u"admin"_s);
    // The row is queued for upload like any other change.
    EXPECT_EQ(test::await(sync_->getAll(u"SELECT count(*) AS c FROM ps_crud"_s))[0][u"c"_s].toInt(), 1);

    deviceNow_ += 30000;
    test::await(beat->onSynced());
    EXPECT_EQ(serverCalls_, 1);
    EXPECT_EQ(rows()[0][u"last_synced_at"_s].toLongLong(), kStart + 5000);

    // Five minutes on, the clock is measured again; ten minutes on, the row is refreshed.
    deviceNow_ = kStart + SyncHeartbeat::kClockRefreshMs;
    test::await(beat->onSynced());
    EXPECT_EQ(serverCalls_, 2);
    EXPECT_EQ(rows()[0][u"last_synced_at"_s].toLongLong(), kStart + 5000);
    // Exactly kReportMs after the last report is enough; the interval does not have to be
    // exceeded.
    deviceNow_ = kStart + SyncHeartbeat::kReportMs;
    test::await(beat->onSynced());
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0][u"last_synced_at"_s].toLongLong(), kStart + SyncHeartbeat::kReportMs + 5000);
}

TEST_F(SyncHeartbeatTest, AReportTimeInTheFutureAlsoSuppressesTheWrite) {
    // Report times are kept in server time. The 5000 is the server's lead, so this value lies
    // 300000 ms, five minutes, after the moment the pass will see as now.
    test::await(LocalState::write(AppDatabase(*sync_), u"device_status_reported_at"_s,
                                  QString::number(kStart + 5000 + 300000)));
    test::await(heartbeat()->onSynced());
    EXPECT_TRUE(rows().isEmpty());
    // A stored value that is not an integer does not.
    test::await(LocalState::write(AppDatabase(*sync_), u"device_status_reported_at"_s, u"soon"_s));
    test::await(heartbeat()->onSynced());
    EXPECT_EQ(rows().size(), 1);
}

// The time of the last report is stored once per database, not per user or device. Moving on by
// kReportMs before each further heartbeat keeps it from being held back by the report before it.
TEST_F(SyncHeartbeatTest, EachUserDeviceAndFlavourHasARowOfItsOwn) {
    test::await(heartbeat(u"u-1"_s, u"dev-1"_s)->onSynced());
    deviceNow_ += SyncHeartbeat::kReportMs;
    test::await(heartbeat(u"u-1"_s, u"dev-2"_s)->onSynced());
    deviceNow_ += SyncHeartbeat::kReportMs;
    test::await(heartbeat(u"u-2"_s, u"dev-2"_s)->onSynced());
    const SqlRows written = rows();
    ASSERT_EQ(written.size(), 3);
    QSet<QString> ids;
    for (const SqlRow& row : written) ids.insert(row[u"id"_s].toString());
    EXPECT_EQ(ids.size(), 3);

    // Fixed ids guard the way they are computed, with letters outside ASCII as well. If it
    // changed, a device would write a new row beside the one it already has.
    EXPECT_EQ(SyncHeartbeat::rowId(u"u-1"_s, u"dev-1"_s, u"admin"_s), u"3e6691d7-649f-589b-8c4e-84e1937b4dab"_s);
    EXPECT_EQ(SyncHeartbeat::rowId(u"مستخدم"_s, u"d"_s, u"staff"_s), u"d40511b3-48e1-5a6c-8471-eac09db8ee12"_s);
    EXPECT_NE(SyncHeartbeat::rowId(u"u-1"_s, u"dev-1"_s, u"staff"_s),
              SyncHeartbeat::rowId(u"u-1"_s, u"dev-1"_s, u"admin"_s));
}

// Without a measurement the offset stays 0, so the row carries plain device time, kStart. The
// failure does not count as a measurement: 30 seconds later, far inside the refresh interval, the
// server is asked again.
TEST_F(SyncHeartbeatTest, AFailedClockCallStillReportsAndIsTriedAgainNextPass) {
    serverFails_ = true;
    auto beat = heartbeat();
    EXPECT_NO_THROW(test::await(beat->onSynced()));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0][u"last_synced_at"_s].toLongLong(), kStart);
    EXPECT_EQ(clock_->offsetMs(), 0);

    serverFails_ = false;
    deviceNow_ += 30000;
    test::await(beat->onSynced());
    EXPECT_EQ(serverCalls_, 2);
    EXPECT_EQ(clock_->offsetMs(), 5000);
}

// The server call waits 50 ms on a timer, which leaves the first pass unfinished when the second
// onSynced() arrives. Both callers must return, yet there is one server call and one row.
TEST_F(SyncHeartbeatTest, ASyncDuringAPassJoinsIt) {
    auto beat = std::make_unique<SyncHeartbeat>(
        AppDatabase(*sync_), *clock_,
        [this]() -> QCoro::Task<qint64> {
            ++serverCalls_;
            QTimer timer;
            timer.start(50);
            co_await timer;
            co_return deviceNow_;
        },
        SyncHeartbeat::Device{u"u-1"_s, u"dev-1"_s, u"admin"_s, u"1"_s});
    int finished = 0;
    // Both lambdas are named variables, because their coroutines use the captures after the first
    // wait and the lambda objects have to exist until then.
    auto first = [&]() -> QCoro::Task<void> {
        co_await beat->onSynced();
        ++finished;
    };
    auto second = [&]() -> QCoro::Task<void> {
        co_await beat->onSynced();
        ++finished;
    };
    auto a = first();
    auto b = second();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 2; }));
    EXPECT_EQ(serverCalls_, 1);
    EXPECT_EQ(rows().size(), 1);
}

// The callback follows the time of the last sync, not the status as a whole. It has to run within
// applyCoreStatus, since the counts are checked without waiting for the event loop.
TEST_F(SyncHeartbeatTest, OnEachSyncFiresForEveryNewLastSyncedTimeOnly) {
    auto status = [](qint64 micros) {
        return QJsonObject{{u"connected"_s, true},
                           {u"priority_status"_s,
                            QJsonArray{QJsonObject{{u"priority"_s, 2147483647}, {u"last_synced_at"_s, micros}}}}};
    };
    // Applied before anyone listens, so this time is already known and applying it again below is
    // not a new sync.
    sync_->applyCoreStatus(status(1'000'000));
    int calls = 0;
    WatchHandle handle = SyncHeartbeat::onEachSync(*sync_, [&] { ++calls; });
    sync_->applyCoreStatus(status(1'000'000));
    sync_->setUploading(true);  // a status change without a new sync time
    EXPECT_EQ(calls, 0);
    sync_->applyCoreStatus(status(2'000'000));
    sync_->applyCoreStatus(status(3'000'000));
    EXPECT_EQ(calls, 2);
    // Cancelling the handle ends the calls; the sync at 4'000'000 leaves the count at 2.
    handle.cancel();
    sync_->applyCoreStatus(status(4'000'000));
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tarvesk
