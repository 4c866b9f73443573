/*
 * Checks what the receipts feature hands to a backup: nothing without a session, and with one each
 * live photo once, while a photo that can't be had is reported as skipped. streamAll drains a
 * BackupSource into lists that the tests compare. The fixture builds a ReceiptImages queue over a
 * local backend, a temporary database and a photo folder, and the backup source reaches that queue
 * through a callback. The queue must be closed before its database.
 */
#include "receipts/data/receipt_photos_backup.h"

#include "base/features/receipts/receipts_module.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QFile>

namespace tarvesk {
namespace {

struct Streamed {
    QList<BackupFile> files;
    QStringList skipped;
};

// The coroutine reaches out and source through the captures held in the lambda object. collect is
// therefore a named local that outlives the await; a temporary lambda would leave a suspended
// coroutine with dangling captures.
Streamed streamAll(const BackupSource& source) {
    Streamed out;
    auto collect = [&]() -> QCoro::Task<void> {
        QCoro::AsyncGenerator<BackupFile> stream = source.files([&](QString path) { out.skipped << path; });
        auto it = co_await stream.begin();
        // Both begin and the increment are awaited, since each may suspend until the next file is
        // ready. The current file is copied out before the step that replaces it.
        while (it != stream.end()) {
            out.files << *it;
            co_await ++it;
        }
    };
    test::await(collect());
    return out;
}

TEST(ReceiptsModuleTest, WithoutASessionThereIsNoPendingWorkAndNoPhotoToBackUp) {
    const AppModule module = receiptsModule();
    ASSERT_EQ(module.backupSources.size(), 1);
    EXPECT_FALSE(test::await(module.hasPendingWork()));
    EXPECT_EQ(test::await(module.backupSources.first().estimate()), (BackupEstimate{0, 0}));
    EXPECT_TRUE(streamAll(module.backupSources.first()).files.isEmpty());
    test::await(module.stop());  // a stop without a start is harmless
    EXPECT_FALSE(test::await(module.hasPendingWork()));
}

class ReceiptPhotosBackupTest : public test::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start(path("server.sqlite"))) << server_.output().toStdString();
        manager_ = std::make_unique<test::SignedInClient>(server_.url(), "manager", "s", 5000);
        userId_ = *manager_->client.currentUserId();
        database_ =
            test::await(SyncDatabase::open(path("db.sqlite"), "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        queue_ = std::make_shared<ReceiptImages>(ReceiptImages::Parts{.database = AppDatabase(*database_),
                                                                      .backend = &manager_->client,
                                                                      .store = PhotoStore(path("photos")),
                                                                      .userId = userId_,
                                                                      .cacheLimit = ReceiptImages::kCacheLimit,
                                                                      .compress = shrinkPhoto,
                                                                      .clock = {}});
    }
    // This also runs when SetUp stopped at a failed assertion, so the queue and the database may
    // still be null.
    void TearDown() override {
        if (queue_) test::await(queue_->close());
        queue_.reset();
        if (database_) test::await(database_->close());
    }
    // The file name holds only the width, so two photos of equal width in one test would overwrite
    // each other. The data is flushed when out is destroyed on return, before the caller reads the
    // file.
    QString photoFile(int width, int height) {
        const QString file = path(QString("p%1.jpg").arg(width));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::jpegOf(test::halves(width, height)));
        return file;
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    // The queue keeps a plain pointer to that client and must not outlive manager_.
    test::LocalBackend server_;
    std::unique_ptr<test::SignedInClient> manager_;
    QString userId_;
    std::unique_ptr<SyncDatabase> database_;
    std::shared_ptr<ReceiptImages> queue_;
};

TEST_F(ReceiptPhotosBackupTest, EveryLivePhotoOnceAMissingOneSkippedAndTheStreamGoesOn) {
    // An uploaded photo's full-size file leaves the device's store, so this one tests fetching
    // from storage.
    const QString uploaded = test::await(queue_->adopt(photoFile(800, 600)));
    test::await(queue_->pump());
    const QString here = test::await(queue_->adopt(photoFile(640, 480)));  // not yet sent: read from this device
    // Taken on another device and never uploaded: nowhere to be had.
    const QString elsewhere = "0b6c1d2e-3f40-4a51-8b62-7c83d94ea5f6";
    test::await(AppDatabase(*database_)
                    .execute("INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at) "
                             "VALUES (?, ?, 'local', 'none', 0)",
                             {elsewhere, "other/" + elsewhere + ".jpg"}));
    // A discarded photo is no longer live: it is neither counted, streamed nor reported as
    // skipped.
    const QString gone = test::await(queue_->adopt(photoFile(320, 240)));
    test::await(queue_->discard(gone));

    const BackupSource source = receiptPhotosBackup([this] { return queue_; });
    // The estimate counts the three live rows, including the one that later proves unobtainable,
    // at a fixed 307,200 bytes each: 921,600 in all, whatever the real sizes.
    EXPECT_EQ(test::await(source.estimate()), (BackupEstimate{3, 3 * 307'200}));
    const Streamed out = streamAll(source);
    // A skipped photo is reported by its id alone, without the folder or the ".jpg" of its storage
    // path.
    EXPECT_EQ(out.skipped, QStringList({"photos/" + elsewhere}));
    QStringList paths;
    for (const BackupFile& f : out.files) paths << f.path;
    // Both lists are sorted because the order of the stream is not part of what is checked.
    paths.sort();
    QStringList expected{"photos/" + userId_ + "/" + uploaded + ".jpg", "photos/" + userId_ + "/" + here + ".jpg"};
    expected.sort();
    EXPECT_EQ(paths, expected);
    // A null image means the bytes could not be decoded, so this shows that real photos arrived
    // and not just the right paths.
    for (const BackupFile& f : out.files) EXPECT_FALSE(QImage::fromData(f.bytes).isNull()) << f.path.toStdString();
}

}  // namespace
}  // namespace tarvesk
