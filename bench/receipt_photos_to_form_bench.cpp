// Adding receipts from five picked photos, one after another, on the receipts screen, at two sizes: 1600 x
// 1200 and a phone camera's 4032 x 3024. For each photo, from the choice "read on the device" to the
// receipt form shown with the reading and drawn, by the on-device reader with the worker pool and its
// compute held to 2 threads. The models load during the first choice, as they do for a user, and every
// tap is a turn of the event loop of its own, as a user's is. Prints the median and the longest per
// photo, the whole run from the photos picked to the last form, and the longest the UI thread went
// without running its event loop (with the UI thread's own CPU time in that gap), over the whole run and
// within the readings. Aim: under 4 s a photo, no stall over 50 ms.

#include "base/core/state/provider_container.h"
#include "base/features/widgets/bottom_sheet.h"
#include "bench/receipts_bench_world.h"
#include "bench/screen_steps.h"
#include "bench/widget_bench.h"
#include "receipt_ocr/on_device_ocr.h"
#include "receipts/features/receipts/receipts_screen.h"
#include "receipts/providers/receipt_reader_providers.h"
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

using bench::tap;
using bench::waitFor;

constexpr int kPhotos = 5;
constexpr int kThreads = 2;

class BenchPicker final : public ImagePicker {
public:
    QStringList paths;
    QCoro::Task<std::optional<QString>> takePhoto() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override { co_return paths; }
};

struct Figures {
    QList<double> perPhoto;  // s
    double total = 0;         // s, picked to the last form
    double stall = 0;         // ms, the whole run
    double busy = 0;          // ms, the UI thread's own CPU in its longest gap
    double readingStall = 0;  // ms, within a reading: from the choice to the form drawn
    double readingBusy = 0;
};

// A user's moment before each tap: the tap is a turn of the event loop of its own.
void tapInTurn(QWidget* widget) {
    test::spin(30);
    tap(widget);
}

bool runOne(QSize size, Figures& out) {
    QTemporaryDir dir;
    auto picker = std::make_shared<BenchPicker>();
    const QList<test::DrawnReceipt> kinds = {test::arabicTransfer(), test::englishSlip()};
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(test::receiptJpeg(kinds[i % 2], size));
        picker->paths << path;
    }
    bool ok = true;
    {
        bench::ReceiptsBenchWorld world(dir.path(), {imagePickerProvider.overrideWithValue(std::shared_ptr<ImagePicker>(picker))});
        ProviderContainer& container = world.container();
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
        QElapsedTimer whole;
        tapInTurn(waitFor(QStringLiteral("AddReceiptFab")));
        tapInTurn(waitFor(QStringLiteral("GalleryChoice")));
        whole.start();  // the photos are picked
        tapInTurn(waitFor(QStringLiteral("OneByOneChoice")));
        for (int i = 0; i < kPhotos && ok; ++i) {
            QWidget* row = waitFor(QStringLiteral("MethodRow"));
            test::spin(i == 0 ? 300 : 30);  // a user's moment to choose; the first, as the models load
            const QList<QWidget*> rows = row->parentWidget()->findChildren<QWidget*>(QStringLiteral("MethodRow"));
            QElapsedTimer took;
            took.start();
            test::StallMeter reading;
            tap(rows.value(0));
            QWidget* form = waitFor(QStringLiteral("ReceiptFormDialog"), 120000);
            out.perPhoto << took.nsecsElapsed() / 1e9;
            if (form == nullptr) {
                std::fprintf(stderr, "photo %d: no form after the reading\n", i + 1);
                ok = false;
                break;
            }
            test::spin(100);  // the form drawn, and a user's moment to look at it
            out.readingStall = std::max(out.readingStall, reading.longestMs());
            out.readingBusy = std::max(out.readingBusy, reading.longestBusyMs());
            for (QPushButton* cancel : form->findChildren<QPushButton*>(QStringLiteral("CancelButton")))
                if (cancel->isVisible()) tap(cancel);
        }
        out.total = whole.nsecsElapsed() / 1e9;
        test::spin(100);  // the last form closed
        stalls.stop();
        out.stall = stalls.longestMs();
        out.busy = stalls.longestBusyMs();
    }
    return ok;
}

int run() {
    QThreadPool::globalInstance()->setMaxThreadCount(kThreads);
    cv::setNumThreads(kThreads);
    registerOnDeviceOcr();
    std::printf("receipts from %d picked photos, one by one, read on the device (%d threads); times in s, stalls in "
                "ms (the UI thread's own CPU in the gap)\n",
                kPhotos, kThreads);
    std::printf("  %11s %8s %8s %8s %15s %15s\n", "photo", "median", "max", "picked", "stall", "in readings");
    double slowest = 0;
    double stall = 0;
    double readingStall = 0;
    for (const QSize size : {QSize(1600, 1200), QSize(4032, 3024)}) {
        Figures f;
        if (!runOne(size, f)) return 1;
        const double max = bench::percentile(f.perPhoto, 1.0);
        std::printf("  %4d x %4d %8.2f %8.2f %8.2f %7.1f (%5.1f) %7.1f (%5.1f)\n", size.width(), size.height(),
                    bench::percentile(f.perPhoto, 0.5), max, f.total, f.stall, f.busy, f.readingStall, f.readingBusy);
        slowest = std::max(slowest, max);
        stall = std::max(stall, f.stall);
        readingStall = std::max(readingStall, f.readingStall);
    }
    const bool met = slowest < 4 && stall < 50;
    std::printf("  slowest photo %.2f s (aim < 4 s), longest UI stall %.1f ms (aim < 50 ms; within the readings %.1f "
                "ms): %s\n",
                slowest, stall, readingStall, met ? "ok" : "NOT MET");
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
