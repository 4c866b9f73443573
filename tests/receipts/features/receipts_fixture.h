#pragma once

// For the receipts screen's tests: installations of the manager with the receipts module, each with its
// replicated database on the real local backend, its photo queue, its kept files and a container like the
// session's, and the screen in a host like the shell's.

#include "base/core/utils/date_utils_x.h"
#include "base/data/database/database_helper.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "receipts/data/receipt_images.h"
#include "receipts/features/receipts/receipts_screen.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/sync_device.h"
#include "tests/support/screen_checks.h"

#include <QApplication>
#include <QDialog>
#include <QFile>

#include <deque>

namespace tarvesk::test {

// Stands for the window's picture picker: each pick takes the next answer the test gave.
class AnsweringPicker final : public ImagePicker {
public:
    std::deque<QStringList> answers;
    // Counts the calls to pickImages, those answered with nothing included; takePhoto does not add
    // to it.
    int picks = 0;

    QCoro::Task<std::optional<QString>> takePhoto() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override {
        ++picks;
        // Running out of answers gives an empty list, since front() on an empty deque is
        // undefined.
        if (answers.empty()) co_return QStringList{};
        QStringList next = answers.front();
        answers.pop_front();
        co_return next;
    }
};

// One installation: the device on the backend, its photo queue (the module's running one while its
// container is first read) and its session container.
class ReceiptsDevice {
public:
    ReceiptsDevice(const QString& folder, const QString& url, QSet<QString> access = defaultAccess(),
                   QList<Override> extra = {})
        : device_(folder + QStringLiteral("/db.sqlite"), url, QStringLiteral("manager"),
                  QStringList{QStringLiteral("can_view_receipts")}, ReceiptDb::syncedTables()),
          folder_(folder) {
        device_.connect();
        // Done before the container exists, so the first thing its providers read is a database
        // without the demo receipts, which would upset the tests' counts.
        clearDemoPlant();
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(device_.database()), QList<LocalTable>{ReceiptDb::localTable()});
        // The queue works on this device's own database, backend connection and folder, so two
        // devices in one test share photos only by way of the server.
        ReceiptImages::Parts parts{.database = AppDatabase(device_.database()),
                                   .backend = &device_.backend(),
                                   .store = PhotoStore(folder + QStringLiteral("/photos")),
                                   .userId = *device_.backend().currentUserId(),
                                   .cacheLimit = ReceiptImages::kCacheLimit,
                                   .compress = shrinkPhoto,
                                   .clock = {}};
        queue_ = std::make_shared<ReceiptImages>(std::move(parts));
        files_ = std::make_shared<LocalReceiptFiles>([folder] { return folder + QStringLiteral("/support"); });
        // The current queue is a single static slot, while a test may build several devices. It
        // holds this device's queue just long enough for the container's first read of
        // receiptPhotosProvider.
        ReceiptImages::setCurrent(queue_);
        QList<Override> overrides{
            activeSyncProvider.overrideWithValue(&device_.database()),
            databaseHelperProvider.overrideWithValue(helper_),
            appSessionProvider.overrideWithValue(
                std::optional(AppSession{*device_.backend().currentUserId(), QStringLiteral("admin"), QStringLiteral("1.0.0")})),
            accessProvider.overrideWithValue(std::move(access)),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
            imagePickerProvider.overrideWithValue(std::shared_ptr<ImagePicker>(picker_)),
            receiptFilesProvider.overrideWithValue(files_),
            fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_)),
        };
        // A test's own overrides come on top of the fixed ones, so it can replace providers that
        // are not listed above.
        overrides.append(extra);
        container_ = std::make_unique<ProviderContainer>(overrides);
        container_->read(receiptPhotosProvider);  // this device's queue, as the session's start sets it
        // Emptied again so that a device built later does not find this one's queue there.
        ReceiptImages::setCurrent(nullptr);
    }
    ~ReceiptsDevice() {
        // The order matters. The container holds a plain pointer to the database and must go while
        // that is alive; the queue is then closed and waited for with the device still connected,
        // and the connection ends last.
        container_.reset();
        await(queue_->close());
        device_.disconnect();
    }

    ProviderContainer& container() { return *container_; }
    Device& device() { return device_; }
    ReceiptImages& queue() { return *queue_; }
    AnsweringPicker& picker() { return *picker_; }
    RecordingDelivery& delivery() { return *delivery_; }
    LocalReceiptFiles& files() { return *files_; }
    QString folder() const { return folder_; }

    // The notifier comes from the device's container, the one its screen is built on, so what a
    // test adds here also reaches the screen.
    std::shared_ptr<ReceiptsNotifier> receipts() { return container_->read(receiptsProvider.notifier()); }
    void showRange(QDate start, QDate end) {
        container_->read(receiptRangeProvider.notifier())->set(ReceiptRange{start, end});
    }
    qint64 count(const QString& sql, const QVariantList& args = {}) { return device_.count(sql, args); }
    // The photo row's deletion mark, or "live".
    bool photoLive(const QString& imageId) {
        // False for a row marked deleted and equally for an id with no row at all.
        return count(QStringLiteral("SELECT count(*) FROM receipt_images WHERE id = ? AND deleted_at IS NULL"),
                     {imageId}) == 1;
    }

private:
    void clearDemoPlant() {
        // The rows are removed after the device reports that it has synced; cleared sooner, demo
        // rows could still arrive afterwards.
        EXPECT_TRUE(device_.synced());
        device_.clearDemoReceipts();
    }

    // Declared first and so destroyed last, since the helper, the queue and the container all use
    // its database.
    Device device_;
    QString folder_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<ReceiptImages> queue_;
    std::shared_ptr<LocalReceiptFiles> files_;
    // Made by its initialiser, as is delivery_, because the constructor body already passes both
    // to the overrides.
    std::shared_ptr<AnsweringPicker> picker_ = std::make_shared<AnsweringPicker>();
    std::shared_ptr<RecordingDelivery> delivery_ = std::make_shared<RecordingDelivery>();
    std::unique_ptr<ProviderContainer> container_;
};

class ReceiptsFixture : public TempDirTest {
protected:
    static void SetUpTestSuite() { useAppTheme(); }
    // If the server does not start, its own output is printed with the failure.
    void SetUp() override { ASSERT_TRUE(server_.start(path(QStringLiteral("server.sqlite")))) << server_.output().toStdString(); }
    void TearDown() override {
        // Dialogs and the screen go first, and the short spin lets deletions they deferred run
        // while the devices still exist. The devices follow, since each closes its queue and
        // disconnects, and the server stops when nobody uses it.
        closeDialogs();
        host_.reset();
        spin(20);
        devices_.clear();
        server_.stop();
    }

    ReceiptsDevice& addDevice(QSet<QString> access = defaultAccess(), QList<Override> extra = {}) {
        // Numbered by how many devices exist: the first lives in device-0, the second in device-1.
        const QString folder = path(QStringLiteral("device-%1").arg(devices_.size()));
        QDir().mkpath(folder);
        devices_.push_back(std::make_unique<ReceiptsDevice>(folder, server_.url(), std::move(access), std::move(extra)));
        // The vector holds pointers, so this reference stays valid when a later device makes the
        // vector grow.
        return *devices_.back();
    }

    ReceiptsScreen* showScreen(ReceiptsDevice& device, int width = 1280, int height = 900) {
        // The earlier host is dropped before the new one is built, so a screen returned by a
        // previous call must not be used after this.
        host_.reset();
        host_ = std::make_unique<ScreenHost>(device.container());
        ReceiptsScreen* screen = nullptr;
        // The host supplies the parent, so the screen is made inside the callback, which also
        // keeps the pointer for the caller.
        host_->showPage([&](QWidget* parent) { return screen = new ReceiptsScreen(device.container(), nullptr, {}, parent); });
        host_->resize(width, height);
        host_->show();
        return screen;
    }

    static void closeDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->close();
    }
    // The visible widget of that type and name, or none.
    template <typename T = QWidget>
    static T* visible(const QString& name) {
        // Looks through the top-level windows, so dialogs are found as well as the host. A hidden
        // window is skipped with its children, and the first match wins.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            // findChildren does not include the window itself, so it is checked on its own.
            if (top->objectName() == name && qobject_cast<T*>(top)) return qobject_cast<T*>(top);
            for (T* found : top->findChildren<T*>(name))
                if (found->isVisible()) return found;
        }
        return nullptr;
    }
    QString photoFile(const QString& name, const QImage& image) {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(jpegOf(image));
        // The file is closed as the function returns, so the bytes are written by the time the
        // caller has the path.
        return file;
    }

    static ExpenseReceipt receipt(double amount, const QString& currency, QDate date,
                                  std::optional<QString> imageId = std::nullopt) {
        // Only builds the value, with its text fields blank; nothing is stored until a test adds
        // it.
        return ExpenseReceipt::create(amount, currency, date, QString(), QString(), QString(), QString(), imageId,
                                      QString(), ReceiptSource::manual);
    }

    LocalBackend server_;
    std::vector<std::unique_ptr<ReceiptsDevice>> devices_;
    std::unique_ptr<ScreenHost> host_;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

}  // namespace tarvesk::test
