// The full backup of a plant with receipt photos: the real backup over a replicating device, its photo
// queue and the local backend's storage.
#include "base/features/export/full_backup.h"

#include "base/data/database/database_helper.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/session_values.h"
#include "receipts/data/receipt_images.h"
#include "receipts/data/receipt_photos_backup.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/base/data/services/backup/backup_zip.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Server, device and queue are real and joined: the queue works on the device's own database and
// sends to the backend that server_ runs. Rows inserted through the device therefore stand beside
// the ones the queue writes, and the backup meets both.
class ReceiptPhotosFullBackupTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        // The server has to be running before the device is made, since the device takes its
        // address; the server's output is printed if the start fails.
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        device_ = std::make_unique<test::Device>(path(u"device.sqlite"_s), server_.url(), u"manager"_s,
                                                 QStringList{u"can_view_receipts"_s}, ReceiptDb::syncedTables());
        device_->connect();
        ASSERT_TRUE(device_->synced());
        // The test compares the archive's photos exactly, so receipts already there would get in
        // the way.
        device_->clearDemoReceipts();
        // Also used as a folder name in the expected archive paths, so it is read from the backend
        // and not assumed.
        userId_ = *device_->backend().currentUserId();
        queue_ = std::make_shared<ReceiptImages>(ReceiptImages::Parts{.database = AppDatabase(device_->database()),
                                                                      .backend = &device_->backend(),
                                                                      .store = PhotoStore(path(u"photos"_s)),
                                                                      .userId = userId_,
                                                                      .cacheLimit = ReceiptImages::kCacheLimit,
                                                                      .compress = shrinkPhoto,
                                                                      .clock = {}});
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(device_->database()),
                                                   QList<LocalTable>{ReceiptDb::localTable()});
    }
    void TearDown() override {
        // Open dialogs go first, then the screen and the container that shares the helper and the
        // delivery. The queue is closed while the device's database still exists, and the device
        // goes last.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) w->close();
        }
        screen_.reset();
        container_.reset();
        test::await(queue_->close());
        queue_.reset();
        helper_.reset();
        device_->disconnect();
        device_.reset();
    }
    // Writes a real picture in the proportion 4:3, so 800 gives 800 by 600 and 640 gives 640 by
    // 480. The width is also the file name, so a second call with the same width overwrites the
    // first file. The file is closed on return, before the caller reads it.
    QString photoFile(int width) {
        const QString file = path(u"p%1.jpg"_s.arg(width));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::jpegOf(test::halves(width, width * 3 / 4)));
        return file;
    }

    // Declared first and so destroyed last, after everything that talks to it.
    test::LocalBackend server_;
    std::unique_ptr<test::Device> device_;
    QString userId_;
    std::shared_ptr<ReceiptImages> queue_;
    std::shared_ptr<DatabaseHelper> helper_;
    // Takes the place of the real delivery and is shared with the container, so the test can read
    // the archive's bytes after the backup has handed them over.
    std::shared_ptr<test::RecordingDelivery> delivery_ = std::make_shared<test::RecordingDelivery>(u"/backups/"_s);
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> screen_;
};

TEST_F(ReceiptPhotosFullBackupTest, TheArchiveHoldsEveryPhotoOnceAndListsTheMissingOne) {
    const QString sent = test::await(queue_->adopt(photoFile(800)));
    // Only the first photo is in the queue at this point, so it alone is sent; the next one is
    // adopted afterwards and stays behind.
    test::await(queue_->pump());
    const QString here = test::await(queue_->adopt(photoFile(640)));      // still on this device only
    const QString elsewhere = u"0b6c1d2e-3f40-4a51-8b62-7c83d94ea5f6"_s;  // another device's, never uploaded
    // The row has reached this device but the photo has not: there is neither a local file nor an
    // uploaded one, so the backup can only report it.
    device_->run(
        u"INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at) "
        "VALUES (?, ?, 'local', 'none', 5)"_s,
        {elsewhere, u"other/"_s + elsewhere + u".jpg"_s});
    // A tampered row claiming to be uploaded, with a path out of the bucket.
    const QString tampered = u"1c7d2e3f-4051-4b62-8c73-8d94ea5f6a07"_s;
    device_->run(
        u"INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at) "
        "VALUES (?, '../../server.sqlite', 'uploaded', 'none', 6)"_s,
        {tampered});

    AppModule module;
    // The backup learns of the photos through the module's sources, and the source asks for the
    // queue through a function.
    module.backupSources = {receiptPhotosBackup([this] { return queue_; })};
    container_ = std::make_unique<ProviderContainer>(QList<Override>{
        databaseHelperProvider.overrideWithValue(helper_),
        appModulesProvider.overrideWithValue(QList<AppModule>{module}),
        appSessionProvider.overrideWithValue(std::optional<AppSession>(AppSession{userId_, u"admin"_s, u"2.3.0"_s})),
        fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_)),
    });
    screen_ = std::make_unique<QWidget>();
    // Owned by screen_ as its parent, which deletes it.
    new MessageBarHost(screen_.get());
    screen_->resize(720, 560);
    screen_->show();

    // Not awaited here: the backup stops at its confirmation dialog, and the button that lets it
    // go on is pressed below.
    auto run = runFullBackup(screen_.get(), *container_);
    QDialog* ask = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (ask = test::shownDialog<QDialog>(u"ConfirmDialog"_s)) != nullptr; }, 10000));
    ask->findChild<QAbstractButton*>(u"ConfirmButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }, 30000));

    const test::ZipReader zip(delivery_->bytes);
    const QStringList photos = zip.names().filter(u"photos/"_s);
    // Both photos are filed by user and id, whether their bytes came from this device alone or had
    // been uploaded.
    const QStringList expected{u"photos/"_s + userId_ + u"/"_s + sent + u".jpg"_s,
                               u"photos/"_s + userId_ + u"/"_s + here + u".jpg"_s};
    // Compared as sets because the order in the archive does not matter. A set would hide a photo
    // stored twice, which is what the size check after it is for.
    EXPECT_EQ(QSet<QString>(photos.begin(), photos.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(photos.size(), 2);
    // A right name could still hold wrong bytes, so each entry has to decode as an image.
    for (const QString& name : expected) EXPECT_FALSE(QImage::fromData(zip.read(name)).isNull()) << name.toStdString();
    const QJsonObject manifest = QJsonDocument::fromJson(zip.read(u"manifest.json"_s)).object();
    // Skipped photos are listed by id, without the .jpg ending or the path from the row. This
    // comparison does depend on order: the row with created_at 5 comes before the one with 6.
    EXPECT_EQ(manifest.value(u"skipped"_s).toArray(), (QJsonArray{u"photos/"_s + elsewhere, u"photos/"_s + tampered}));
    // No entry name may climb out of the folder the archive is unpacked into, so the path in the
    // second row must not turn up anywhere.
    EXPECT_EQ(zip.names().filter(u".."_s), QStringList());
}

}  // namespace
}  // namespace tarvesk
