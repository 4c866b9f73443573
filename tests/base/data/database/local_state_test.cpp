/*
 * Checks a key and value table kept in the session database: one row per key, written inside the
 * caller's transaction and kept out of the upload queue. Each test gets a fresh encrypted file.
 */
#include "base/data/database/local_state.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

namespace tarvesk {
namespace {

class LocalStateTest : public test::TempDirTest {
protected:
    void SetUp() override {
        synced_ = test::await(SyncDatabase::open(path("sync.sqlite"), "key", sessionSchema()));
        db_ = AppDatabase(*synced_);
    }
    void TearDown() override { test::await(synced_->close()); }

    // Declared before db_, which is built from it, so it is destroyed after db_.
    std::unique_ptr<SyncDatabase> synced_;
    AppDatabase db_;
};

TEST_F(LocalStateTest, MissingKeyReadsAsNothingAndASecondWriteReplacesTheFirst) {
    EXPECT_EQ(test::await(LocalState::read(db_, "clock_offset_ms")), std::nullopt);
    test::await(LocalState::write(db_, "clock_offset_ms", "120"));
    test::await(LocalState::write(db_, "clock_offset_ms", "-45"));
    EXPECT_EQ(test::await(LocalState::read(db_, "clock_offset_ms")), std::optional<QString>("-45"));
    EXPECT_EQ(test::await(db_.rawQuery("SELECT count(*) AS c FROM local_state"))[0]["c"].toInt(), 1);
}

TEST_F(LocalStateTest, WritesJoinTheCallersTransactionAndNeverReachTheUploadQueue) {
    auto body = [](AppDatabase tx) -> QCoro::Task<void> {
        co_await LocalState::write(tx, "load_older_data", "1");
        // Thrown after the write has finished, so finding nothing afterwards shows a rollback.
        throw std::runtime_error("undo");
    };
    EXPECT_THROW(test::await(db_.transaction(std::move(body))), std::runtime_error);
    EXPECT_EQ(test::await(LocalState::read(db_, "load_older_data")), std::nullopt);

    // This write is committed; the one undone above could not show that the queue stays empty.
    test::await(LocalState::write(db_, "notifications_asked", "1"));
    EXPECT_FALSE(test::await(synced_->nextCrudTransaction()).has_value());
}

}  // namespace
}  // namespace tarvesk
