/*
 * Tests the stream of SyncInfo values that watchSyncInfo delivers for an open database. The
 * fixture opens a database, collects each delivered value in infos_ and waits for the first counts
 * before a test body runs. Tests then write rows, complete queued transactions or set the sync
 * status directly, and compare the newest value.
 */
#include "base/data/sync/sync_info.h"
#include "base/data/sync/sync_database.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

namespace tarvesk {
namespace {

class SyncInfoTest : public test::TempDirTest {
protected:
    void SetUp() override {
        db_ = test::await(SyncDatabase::open(path("sync.sqlite"), "key", sessionSchema()));
        watch_ = watchSyncInfo(*db_, [this](const SyncInfo& info) { infos_ << info; });
        // The counts' first results follow the immediate value.
        ASSERT_TRUE(test::spinUntil([this] { return infos_.size() >= 3; }));
    }
    // The callback appends to this fixture's list, so the watch is cancelled before the database
    // closes and the members go away.
    void TearDown() override {
        watch_.cancel();
        test::await(db_->close());
    }
    void exec(const QString& sql) { test::await(db_->execute(sql)); }
    // Table counts arrive asynchronously, so this lets the event loop run before taking the newest
    // value. Values in between are not checked.
    SyncInfo settled() {
        test::spin(30);
        return infos_.last();
    }

    std::unique_ptr<SyncDatabase> db_;
    WatchHandle watch_;
    QList<SyncInfo> infos_;
};

TEST_F(SyncInfoTest, StartsAtZeroAndFollowsTheUploadQueue) {
    EXPECT_EQ(infos_.first(), SyncInfo{});
    exec("INSERT INTO machines (id, code) VALUES ('m', 'M1')");
    EXPECT_EQ(settled().pending, 1);

    const std::optional<CrudTransaction> queued = test::await(db_->nextCrudTransaction());
    ASSERT_TRUE(queued);
    test::await(db_->completeCrudTransaction(*queued));
    EXPECT_EQ(settled().pending, 0);
}

TEST_F(SyncInfoTest, AParkedUploadRaisesRejectedAndLowersPending) {
    auto write = [](WriteContext& tx) -> QCoro::Task<void> {
        co_await tx.execute("INSERT INTO machines (id) VALUES ('a')");
        co_await tx.execute("INSERT INTO machines (id) VALUES ('b')");
    };
    test::await(db_->writeTransaction(std::move(write)));
    // Pending counts row changes and not transactions: one transaction with two inserts gives 2,
    // and completing that single transaction later brings it to 0.
    EXPECT_EQ(settled().pending, 2);

    // What the upload connector does with a refused transaction: park it, then drop it from the queue.
    const std::optional<CrudTransaction> refused = test::await(db_->nextCrudTransaction());
    ASSERT_TRUE(refused);
    // The parked row must not count as an upload itself, or pending would not reach 0 below.
    exec("INSERT INTO upload_rejections (id, payload, reason, created_at) VALUES ('r', '[]', 'denied', 1)");
    test::await(db_->completeCrudTransaction(*refused));
    const SyncInfo info = settled();
    EXPECT_EQ(info.rejected, 1);
    EXPECT_EQ(info.pending, 0);
}

TEST_F(SyncInfoTest, BusyWhileEitherDirectionRunsAndStopsAfterCancel) {
    db_->setUploading(true);
    // Status changes are read without spinning, so the watch has to deliver them inside the setter
    // call.
    EXPECT_TRUE(infos_.last().busy);
    // An empty downloading object means a download is running, and null means none is. That is why
    // busy outlives setUploading(false) and ends with the null.
    db_->applyCoreStatus(QJsonObject{{"connected", true}, {"downloading", QJsonObject{}}});
    EXPECT_TRUE(infos_.last().busy);
    EXPECT_TRUE(infos_.last().connected);
    db_->setUploading(false);
    EXPECT_TRUE(infos_.last().busy);
    db_->applyCoreStatus(QJsonObject{{"connected", true}, {"downloading", QJsonValue::Null}});
    EXPECT_FALSE(infos_.last().busy);

    watch_.cancel();
    const qsizetype seen = infos_.size();
    db_->applyCoreStatus(QJsonObject{});
    // A status change and a table write would each have produced a value, so an unchanged size
    // covers both sources.
    exec("INSERT INTO machines (id) VALUES ('x')");
    test::spin(30);
    EXPECT_EQ(infos_.size(), seen);
}

}  // namespace
}  // namespace tarvesk
