// Adding receipts from five picked photos of 1600 x 1200, one after another, on the receipts screen:
// for each photo, from the choice "read on the device" to the receipt form shown with the reading, by the
// on-device reader with the worker pool and its compute held to 2 threads. The models load during the
// first choice, as they do for a user. Prints the median and the longest per photo, the whole run from
// the photos picked to the last form, and the longest the UI thread went without running its event loop.
// Aim: under 4 s a photo, no stall over 50 ms.

#include "base/core/state/provider_container.h"
#include "base/data/database/database_helper.h"
#include "base/data/sync/sync_database.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "bench/widget_bench.h"
#include "receipt_ocr/on_device_ocr.h"
#include "receipts/features/receipts/receipts_screen.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/receipts/drawn_receipts.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace tarvesk {
namespace {

constexpr int kPhotos = 5;
constexpr int kThreads = 2;

class BenchPicker final : public ImagePicker {
public:
    QStringList paths;
    QCoro::Task<std::optional<QString>> takePhoto() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override { co_return paths; }
};

QWidget* shown(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        for (QWidget* child : top->findChildren<QWidget*>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

QWidget* waitFor(const QString& name, int ms = 60000) {
    QWidget* found = nullptr;
    test::spinUntil([&] { return (found = shown(name)) != nullptr; }, ms);
    return found;
}

void tap(QWidget* widget) {
    if (widget == nullptr) {
        std::fprintf(stderr, "a step of the flow did not show\n");
        std::exit(1);
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

int run() {
    QThreadPool::globalInstance()->setMaxThreadCount(kThreads);
    cv::setNumThreads(kThreads);
    registerOnDeviceOcr();
    QTemporaryDir dir;
    auto picker = std::make_shared<BenchPicker>();
    const QList<test::DrawnReceipt> kinds = {test::arabicTransfer(), test::englishSlip()};
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(test::receiptJpeg(kinds[i % 2], QSize(1600, 1200)));
        picker->paths << path;
    }
    auto database = test::await(SyncDatabase::open(dir.filePath(QStringLiteral("db.sqlite")), QStringLiteral("k"),
                                                   sessionSchema({}, ReceiptDb::syncedTables())));
    auto helper = std::make_shared<DatabaseHelper>(AppDatabase(*database), QList<LocalTable>{ReceiptDb::localTable()});
    {
        ProviderContainer container(QList<Override>{
            activeSyncProvider.overrideWithValue(database.get()),
            databaseHelperProvider.overrideWithValue(helper),
            accessProvider.overrideWithValue(defaultAccess()),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
            imagePickerProvider.overrideWithValue(std::shared_ptr<ImagePicker>(picker)),
        });
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* screen = new ReceiptsScreen(container, nullptr, {}, &window);
        column->addWidget(screen);
        window.resize(1280, 900);
        window.show();
        test::spin(200);

        test::StallMeter stalls;
        double readingStall = 0;  // the longest within a reading, from the choice to the form
        double readingBusy = 0;   // the UI thread's own CPU time in its longest gap within a reading
        QList<double> perPhoto;
        QElapsedTimer whole;
        tap(waitFor(QStringLiteral("AddReceiptFab")));
        tap(waitFor(QStringLiteral("GalleryChoice")));
        whole.start();  // the photos are picked
        tap(waitFor(QStringLiteral("OneByOneChoice")));
        for (int i = 0; i < kPhotos; ++i) {
            QWidget* row = waitFor(QStringLiteral("MethodRow"));
            if (i == 0) test::spin(300);  // a user's moment to choose, as the models load
            const QList<QWidget*> rows = row->parentWidget()->findChildren<QWidget*>(QStringLiteral("MethodRow"));
            QElapsedTimer took;
            took.start();
            test::StallMeter reading;
            tap(rows.value(0));
            QWidget* form = waitFor(QStringLiteral("ReceiptFormDialog"), 120000);
            perPhoto << took.nsecsElapsed() / 1e9;
            readingStall = std::max(readingStall, reading.longestMs());
            readingBusy = std::max(readingBusy, reading.longestBusyMs());
            if (form == nullptr) {
                std::fprintf(stderr, "photo %d: no form after the reading\n", i + 1);
                return 1;
            }
            test::spin(100);  // a user's moment to look at the form: the tap is a turn of its own
            for (QPushButton* cancel : form->findChildren<QPushButton*>(QStringLiteral("CancelButton")))
                if (cancel->isVisible()) tap(cancel);
        }
        const double total = whole.nsecsElapsed() / 1e9;
        stalls.stop();
        std::printf("receipts from %d picked photos (1600 x 1200, %d threads), choice to form: median %.2f s, "
                    "max %.2f s; picked to last form %.2f s; longest UI stall %.1f ms (%.1f ms within the readings); most "
                    "UI-thread CPU in one gap %.1f ms (%.1f ms within the readings)\n",
                    kPhotos, kThreads, bench::percentile(perPhoto, 0.5), bench::percentile(perPhoto, 1.0), total,
                    stalls.longestMs(), readingStall, stalls.longestBusyMs(), readingBusy);
        test::spin(100);
    }
    test::await(database->close());
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
