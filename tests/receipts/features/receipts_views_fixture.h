/*
 * Builds a fresh device for each test over a real local backend and hands its parts to the views
 * through provider overrides, so a test and the views it shows work on the same database and photo
 * queue. The views reach photos through a counting wrapper that forwards to the queue, and a test
 * reads the counters to see what was loaded. Photo rows are written straight to the database,
 * skipping the queue, so a test can start from whichever upload status it needs. Setup goes from
 * server to client, database, queue and container, and teardown releases them from the container
 * back.
 */
#pragma once

// One signed-in device for the receipts views: its encrypted database with the receipts tables, its
// photo queue over the local backend, and a session container whose photo queue counts the loads.

#include "base/core/state/provider_container.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "receipts/data/receipt_images.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/screen_checks.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <memory>

namespace tarvesk::test {

// The session's photo queue, counting what the views ask of it.
class CountingPhotos : public ReceiptPhotos {
public:
    // The queue is borrowed, not owned, so it must outlive this wrapper.
    explicit CountingPhotos(ReceiptImages& queue)
        : queue_(queue) {}

    QCoro::Task<QString> adopt(QString path, bool requestRead) override { return queue_.adopt(path, requestRead); }
    QCoro::Task<void> requestRead(QString imageId) override { return queue_.requestRead(imageId); }
    QCoro::Task<void> discard(QString imageId) override { return queue_.discard(imageId); }
    // Not a coroutine itself: the count rises at the moment of the call, before the queue's task
    // is awaited and whatever its outcome. full() counts the same way.
    QCoro::Task<std::optional<QByteArray>> thumbnail(QString imageId) override {
        ++thumbnails;
        return queue_.thumbnail(imageId);
    }
    QCoro::Task<QByteArray> full(QString imageId) override {
        ++fulls;
        return queue_.full(imageId);
    }
    QCoro::Task<void> retryUpload(QString imageId) override { return queue_.retryUpload(imageId); }
    QCoro::Task<void> dropUpload(QString imageId) override { return queue_.dropUpload(imageId); }

    // Counts start at zero with each test's new wrapper and are not reset in between, so a test
    // interested in one step compares the values before and after it.
    int thumbnails = 0;
    int fulls = 0;

private:
    ReceiptImages& queue_;
};

class ReceiptsViewsTest : public TempDirTest {
protected:
    // A failed server start ends setup here, with the pointers below still null. GoogleTest runs
    // TearDown even then, which is why it checks the queue and the database before closing them.
    void SetUp() override {
        useAppTheme();
        ASSERT_TRUE(server_.start(path("server.sqlite"))) << server_.output().toStdString();
        manager_ = std::make_unique<SignedInClient>(server_.url(), "manager", "s", 5000);
        userId_ = *manager_->client.currentUserId();
        database_ =
            await(SyncDatabase::open(path("db.sqlite"), "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*database_), QList<LocalTable>{ReceiptDb::localTable()});
        // The queue gets the address of the manager's client and a handle on the open database, so
        // both must stay alive until the queue is closed.
        ReceiptImages::Parts parts{.database = AppDatabase(*database_),
                                   .backend = &manager_->client,
                                   .store = PhotoStore(path("photos")),
                                   .userId = userId_,
                                   .cacheLimit = ReceiptImages::kCacheLimit,
                                   .compress = shrinkPhoto,
                                   .clock = {}};
        queue_ = std::make_unique<ReceiptImages>(std::move(parts));
        photos_ = std::make_shared<CountingPhotos>(*queue_);
        // The database goes in as a raw pointer that the container does not own. The photos are
        // cast to their interface type to match what the provider holds, while photos_ keeps the
        // concrete type for its counters.
        container_ = std::make_unique<ProviderContainer>(
            QList<Override>{activeSyncProvider.overrideWithValue(database_.get()),
                            databaseHelperProvider.overrideWithValue(helper_),
                            receiptPhotosProvider.overrideWithValue(std::shared_ptr<ReceiptPhotos>(photos_)),
                            receiptFilesProvider.overrideWithValue(
                                std::make_shared<LocalReceiptFiles>([root = root()] { return root; }))});
    }
    // The order matters: the container goes first because its providers use everything else. The
    // queue is closed while its database and client still exist, then the database is closed, and
    // the client goes last.
    void TearDown() override {
        container_.reset();
        photos_.reset();
        if (queue_) await(queue_->close());
        queue_.reset();
        helper_.reset();
        if (database_) await(database_->close());
        manager_.reset();
    }

    // A photo row as this device holds it; with `files` its photo and thumbnail (drawn in one colour)
    // are in the device's store, as for a photo taken here.
    QString addPhoto(UploadStatus status, std::optional<QColor> files = Qt::red) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (files) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(*files);
            const QByteArray jpeg = jpegOf(image);
            // Files are written before the row, so a view that reacts to the new row already finds
            // them. The thumbnail is the 400 by 300 image at half size, 200 by 150.
            queue_->store().write(ReceiptImages::fullName(id), jpeg);
            queue_->store().write(ReceiptImages::thumbnailName(id), jpegOf(image.scaled(200, 150)));
        }
        setRow(id, status);
        return id;
    }
    // Calling this again with the same id replaces the row instead of failing on a duplicate,
    // which is how a test moves a photo to another status. The replacement also gets a new
    // created_at and an ocr_status of none.
    void setRow(const QString& id, UploadStatus status) {
        await(AppDatabase(*database_)
                  .execute("INSERT OR REPLACE INTO receipt_images (id, storage_path, thumbnail_storage_path, "
                           "upload_status, ocr_status, created_at, created_by) VALUES (?, ?, ?, ?, 'none', ?, ?)",
                           {id, userId_ + "/" + ReceiptImages::fullName(id), userId_ + "/" + ReceiptImages::thumbnailName(id),
                            toDb(status), QDateTime::currentMSecsSinceEpoch(), userId_}));
    }
    // A local image file, as picked a moment ago.
    QString pickedFile(const QString& name, const QByteArray& bytes) {
        // The file is closed when out leaves scope, so its bytes are flushed by the time the
        // caller has the path. Using a name twice overwrites the earlier file. The check is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        QFile out(path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path(name);
    }
    QString pickedFile(const QString& name, QColor color) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(color);
        return pickedFile(name, jpegOf(image));
    }
    // Waits until the waiting uploads are known (and hold `id`, when given).
    bool waitingKnown(const QString& id = {}) {
        return spinUntil([&] {
            const auto waiting = container_->read(waitingUploadsProvider);
            return waiting.hasValue() && (id.isEmpty() || waiting.value().contains(id));
        });
    }

    // Declared first, so it is destroyed after the other members, which talk to it.
    LocalBackend server_;
    std::unique_ptr<SignedInClient> manager_;
    QString userId_;
    std::unique_ptr<SyncDatabase> database_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ReceiptImages> queue_;
    std::shared_ptr<CountingPhotos> photos_;
    std::unique_ptr<ProviderContainer> container_;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

}  // namespace tarvesk::test
