#include "receipts/data/receipt_images.h"

#include "receipts/data/upload_refusals.h"

#include "base/core/errors/app_errors.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace tarvesk {
namespace {

// One installation: its encrypted database with the receipts tables, its photo folder and its queue.
struct PhotoDevice {
    PhotoDevice(const QString& folder, BackendClient& backend, const QString& userId, qint64 cacheLimit,
                ReceiptImages::Clock clock = {}) {
        database =
            test::await(SyncDatabase::open(folder + "/db.sqlite", "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        ReceiptImages::Parts parts{.database = AppDatabase(*database),
                                   .backend = &backend,
                                   .store = PhotoStore(folder + "/photos"),
                                   .userId = userId,
                                   .cacheLimit = cacheLimit,
                                   .compress = shrinkPhoto,
                                   .clock = std::move(clock)};
        queue = std::make_unique<ReceiptImages>(std::move(parts));
    }
    ~PhotoDevice() {
        test::await(queue->close());
        queue.reset();
        test::await(database->close());
    }
    SqlRows rows(const QString& sql, const QVariantList& args = {}) {
        return test::await(AppDatabase(*database).rawQuery(sql, args));
    }
    QString status(const QString& id) {
        return rows("SELECT upload_status FROM receipt_images WHERE id = ?", {id})
            .value(0)
            .value("upload_status")
            .toString();
    }
    qint64 queuedWrites() { return rows("SELECT COUNT(*) AS n FROM ps_crud").value(0).value("n").toLongLong(); }

    std::unique_ptr<SyncDatabase> database;
    std::unique_ptr<ReceiptImages> queue;
};

class ReceiptImagesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start(path("server.sqlite"))) << server_.output().toStdString();
        manager_ = std::make_unique<test::SignedInClient>(server_.url(), "manager", "s", 5000);
        userId_ = *manager_->client.currentUserId();
        QDir().mkpath(path("a"));
        QDir().mkpath(path("b"));
        a_ = std::make_unique<PhotoDevice>(path("a"), manager_->client, userId_, ReceiptImages::kCacheLimit);
        b_ = std::make_unique<PhotoDevice>(path("b"), manager_->client, userId_, ReceiptImages::kCacheLimit);
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        manager_.reset();
    }
    QString pickedPhoto() {
        // 4000 x 3000 as stored, taken sideways: upright it is 3000 x 4000.
        const QString file = path("picked.jpg");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::withOrientation(test::jpegOf(test::halves(4000, 3000)), 6));
        return file;
    }
    // The row as replication brings it to device B.
    void replicate(const QString& id) {
        const SqlRow row = a_->rows("SELECT * FROM receipt_images WHERE id = ?", {id}).value(0);
        test::await(
            AppDatabase(*b_->database)
                .execute(
                    "INSERT OR REPLACE INTO receipt_images (id, storage_path, thumbnail_storage_path, upload_status, ocr_status, "
                    "created_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {id, row["storage_path"], row["thumbnail_storage_path"], row["upload_status"], row["ocr_status"],
                     row["created_at"], row["created_by"]}));
    }
    QStringList bucketFiles() {
        QStringList files;
        QDirIterator it(path("server.sqlite") + "-storage", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    }

    test::LocalBackend server_;
    std::unique_ptr<test::SignedInClient> manager_;
    QString userId_;
    std::unique_ptr<PhotoDevice> a_;
    std::unique_ptr<PhotoDevice> b_;
};

TEST_F(ReceiptImagesTest, APhotoTakenOnOneDeviceReachesTheOtherOnlyThroughStorage) {
    server_.stop();
    const QString id = test::await(a_->queue->adopt(pickedPhoto()));
    test::await(a_->queue->pump());
    EXPECT_EQ(a_->status(id), "failed");
    EXPECT_TRUE(test::await(a_->queue->hasPendingUploads()));  // sign-out is refused

    // Offline, further passes queue no more writes.
    const qint64 queued = a_->queuedWrites();
    for (int pass = 0; pass < 3; ++pass) test::await(a_->queue->pump());
    EXPECT_EQ(a_->queuedWrites(), queued);

    // Device B sees the row but not the photo, and never uploads it.
    replicate(id);
    EXPECT_FALSE(test::await(b_->queue->hasPendingUploads()));
    EXPECT_FALSE(test::await(b_->queue->thumbnail(id)).has_value());
    try {
        test::await(b_->queue->full(id));
        ADD_FAILURE() << "B had a photo it never got";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral(u"الصورة لم تُرفع بعد من الهاتف الذي التقطها."));
    }

    ASSERT_TRUE(server_.restart()) << server_.output().toStdString();
    test::await(b_->queue->pump());
    EXPECT_TRUE(bucketFiles().isEmpty());
    test::await(a_->queue->pump());
    EXPECT_EQ(a_->status(id), "uploaded");
    EXPECT_FALSE(test::await(a_->queue->hasPendingUploads()));
    EXPECT_FALSE(a_->queue->store().contains(ReceiptImages::fullName(id)));
    EXPECT_EQ(bucketFiles().size(), 2);

    // B downloads the thumbnail once and keeps it; the photo comes upright.
    replicate(id);
    const std::optional<QByteArray> thumb = test::await(b_->queue->thumbnail(id));
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb, a_->queue->store().read(ReceiptImages::thumbnailName(id)));
    server_.stop();
    EXPECT_EQ(test::await(b_->queue->thumbnail(id)), thumb);
    ASSERT_TRUE(server_.restart());
    const QByteArray photo = test::await(b_->queue->full(id));
    EXPECT_EQ(QImage::fromData(photo).size(), QSize(1200, 1600));
    EXPECT_TRUE(b_->queue->store().contains(ReceiptImages::cachedName(id)));

    // Sending the photo again is harmless: storage answers 409, which counts as stored.
    ReceiptStorage storage(manager_->client);
    EXPECT_NO_THROW(test::await(storage.upload(userId_ + "/" + id + ".jpg", photo)));
    EXPECT_EQ(bucketFiles().size(), 2);
}

TEST_F(ReceiptImagesTest, APhotoTheStorageRefusesForGoodWaitsForTheUserInsteadOfBlockingSignOut) {
    // Two photos queued offline, then their files spoiled: the storage takes only whole JPEGs (415).
    server_.stop();
    const QString retried = test::await(a_->queue->adopt(pickedPhoto()));
    const QString dropped = test::await(a_->queue->adopt(pickedPhoto()));
    test::await(a_->queue->pump());
    const QByteArray good = *a_->queue->store().read(ReceiptImages::fullName(retried));
    for (const QString& id : {retried, dropped}) a_->queue->store().write(ReceiptImages::fullName(id), "not a photo");
    ASSERT_TRUE(server_.restart()) << server_.output().toStdString();
    test::await(a_->queue->pump());

    const AppDatabase db(*a_->database);
    QMap<QString, UploadRefusal> refusals = test::await(UploadRefusals::all(db));
    EXPECT_EQ(refusals.value(retried), (UploadRefusal{.status = 415, .dropped = false}));
    EXPECT_EQ(refusals.value(dropped), (UploadRefusal{.status = 415, .dropped = false}));
    EXPECT_EQ(a_->status(retried), "failed");
    EXPECT_FALSE(test::await(a_->queue->hasPendingUploads()));  // sign-out is possible again

    // Not sent again on later passes, even once the file would pass.
    a_->queue->store().write(ReceiptImages::fullName(retried), good);
    for (int pass = 0; pass < 2; ++pass) test::await(a_->queue->pump());
    EXPECT_EQ(a_->status(retried), "failed");

    // Removing one from the queue keeps its row and its photo on the device, and the reason.
    test::await(a_->queue->dropUpload(dropped));
    refusals = test::await(UploadRefusals::all(db));
    EXPECT_EQ(refusals.value(dropped), (UploadRefusal{.status = 415, .dropped = true}));
    EXPECT_EQ(a_->rows("SELECT COUNT(*) AS n FROM receipt_images WHERE id = ? AND deleted_at IS NULL", {dropped})
                  .value(0)
                  .value("n")
                  .toInt(),
              1);
    EXPECT_TRUE(a_->queue->store().contains(ReceiptImages::fullName(dropped)));
    EXPECT_FALSE(test::await(a_->queue->hasPendingUploads()));

    // A retry puts the other back in the queue: it is pending again, then sent.
    test::await(a_->queue->retryUpload(retried));
    EXPECT_FALSE(test::await(UploadRefusals::all(db)).contains(retried));
    test::await(a_->queue->pump());
    EXPECT_EQ(a_->status(retried), "uploaded");
    EXPECT_EQ(a_->status(dropped), "failed");
    EXPECT_FALSE(test::await(a_->queue->hasPendingUploads()));

    // Discarding the photo takes its refusal with it.
    test::await(a_->queue->discard(dropped));
    EXPECT_TRUE(test::await(UploadRefusals::all(db)).isEmpty());
}

TEST_F(ReceiptImagesTest, TheCacheKeepsThePhotoJustDownloadedAndDropsTheOldest) {
    // Three photos uploaded by A, then viewed on a device whose cache holds about two.
    QStringList ids;
    for (int i = 0; i < 3; ++i) ids << test::await(a_->queue->adopt(pickedPhoto()));
    test::await(a_->queue->pump());
    test::await(a_->queue->pump());
    const qint64 size = test::await(a_->queue->full(ids[0])).size();  // from storage, now cached on A
    b_ = nullptr;
    b_ = std::make_unique<PhotoDevice>(path("b"), manager_->client, userId_, size * 2 + size / 2);
    for (const QString& id : ids) {
        replicate(id);
        test::await(b_->queue->full(id));
        QThread::msleep(20);  // distinct modification times
    }
    const PhotoStore& store = b_->queue->store();
    EXPECT_FALSE(store.contains(ReceiptImages::cachedName(ids[0])));
    EXPECT_TRUE(store.contains(ReceiptImages::cachedName(ids[1])));
    EXPECT_TRUE(store.contains(ReceiptImages::cachedName(ids[2])));

    // A limit below one photo still keeps the one just shown.
    b_ = nullptr;
    b_ = std::make_unique<PhotoDevice>(path("b"), manager_->client, userId_, 10);
    test::await(b_->queue->full(ids[0]));
    EXPECT_TRUE(b_->queue->store().contains(ReceiptImages::cachedName(ids[0])));
    EXPECT_FALSE(b_->queue->store().contains(ReceiptImages::cachedName(ids[2])));
}

TEST_F(ReceiptImagesTest, CloseWaitsForThePassAndDiscardRemovesTheDevicesFiles) {
    const QString id = test::await(a_->queue->adopt(pickedPhoto()));
    test::await(a_->queue->close());  // the pass adopt started has ended
    const QString after = a_->status(id);
    EXPECT_TRUE(after == "uploaded" || after == "local" || after == "uploading") << after.toStdString();
    test::await(a_->queue->pump());  // closed: nothing more runs
    EXPECT_EQ(a_->status(id), after);

    test::await(a_->queue->discard(id));
    EXPECT_TRUE(a_->rows("SELECT 1 FROM receipt_images WHERE id = ? AND deleted_at IS NULL", {id}).isEmpty());
    EXPECT_TRUE(a_->queue->store().list().isEmpty());
    EXPECT_THROW(test::await(a_->queue->discard("../../x")), ArgumentError);
}

TEST_F(ReceiptImagesTest, AStopDuringAnUploadWaitsForItAndLeavesTheRowUploading) {
    // The upload is under way when the session closes; whether the backend then answers or dies, the
    // row stays "uploading" and the photo stays on the device, for the next session to send again.
    struct Case {
        const char* folder;
        bool backendDies;
    };
    const Case cases[] = {{"answers", false}, {"dies", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(QDir().mkpath(path(c.folder)));
        PhotoDevice device(path(c.folder), manager_->client, userId_, ReceiptImages::kCacheLimit);
        server_.pause();
        const QString id = test::await(device.queue->adopt(pickedPhoto()));  // its pass starts the upload
        ASSERT_TRUE(test::spinUntil([&] { return device.status(id) == "uploading"; }));

        bool closed = false;
        auto closing = [](ReceiptImages& queue, bool& done) -> QCoro::Task<void> {
            co_await queue.close();
            done = true;
        };
        const QCoro::Task<void> stop = closing(*device.queue, closed);
        test::spin(300);
        EXPECT_FALSE(closed) << "the stop did not wait for the running upload";

        if (c.backendDies) {
            server_.kill();
        } else {
            server_.resume();
        }
        ASSERT_TRUE(test::spinUntil([&] { return closed; }, 10'000));
        EXPECT_EQ(device.status(id), "uploading");
        EXPECT_TRUE(device.queue->store().contains(ReceiptImages::fullName(id)));
        EXPECT_TRUE(test::await(device.queue->hasPendingUploads()));
        if (c.backendDies) {
            ASSERT_TRUE(server_.restart()) << server_.output().toStdString();
        }
    }
}

TEST_F(ReceiptImagesTest, AReadingIsAskedForAtMostEvery120SecondsUnlessRequestedAgain) {
    qint64 now = 1'000'000;
    a_ = nullptr;
    a_ = std::make_unique<PhotoDevice>(path("a"), manager_->client, userId_, ReceiptImages::kCacheLimit,
                                       [&now] { return now; });
    // An uploaded photo waiting for its reading, on this device and on the backend (no file in storage,
    // so each reading the backend starts ends failed at once).
    const QString id = "2d8e3f40-5162-4c73-9d84-9ea5f6a7b818";
    const QString photoPath = userId_ + "/" + id + ".jpg";
    test::await(AppDatabase(*a_->database)
                    .execute("INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at, "
                             "created_by) VALUES (?, ?, 'uploaded', 'pending', 1, ?)",
                             {id, photoPath, userId_}));
    test::await(AppDatabase(*a_->database).execute("DELETE FROM ps_crud"));  // as if the write had been sent
    // On the backend the row is not yet uploaded, so every request that arrives is refused, and the
    // queue logs the refusal; the log tells whether a pass sent one.
    const QJsonObject change{{"table", "receipt_images"},
                             {"id", id},
                             {"op", "PUT"},
                             {"data", QJsonObject{{"storage_path", photoPath},
                                                  {"upload_status", "local"},
                                                  {"ocr_status", "pending"},
                                                  {"created_at", 1},
                                                  {"created_by", userId_}}}};
    test::await(manager_->client.rpc("apply_changes", QJsonObject{{"changes", QJsonArray{change}}}));
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains("not done yet")) logged << m;
        });
    auto passAsks = [&] {
        const qsizetype before = logged.size();
        test::await(a_->queue->pump());
        return logged.size() > before;
    };

    EXPECT_TRUE(passAsks());
    now += 60'000;
    EXPECT_FALSE(passAsks());
    now += 61'000;
    EXPECT_TRUE(passAsks());
    test::await(a_->queue->requestRead(id));  // lifts the wait at once
    EXPECT_FALSE(passAsks());                 // but not before its write is sent
    test::await(AppDatabase(*a_->database).execute("DELETE FROM ps_crud"));
    EXPECT_TRUE(passAsks());

    // A photo a live receipt uses is never sent.
    test::await(AppDatabase(*a_->database)
                    .execute("INSERT INTO expenses_receipts (id, amount, date, image_id, created_at) VALUES "
                             "('r', 1, '2026-03-01', ?, 1)",
                             {id}));
    now += 1'000'000;
    EXPECT_FALSE(passAsks());
    qInstallMessageHandler(previous);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.first().contains("image_not_uploaded")) << logged.first().toStdString();
}

}  // namespace
}  // namespace tarvesk
