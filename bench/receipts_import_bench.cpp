// Importing a workbook of 50, 500 and 5,000 payments on the receipts screen, through the real flow: the
// import button, the file picked, read on a worker behind the progress dialog, the drafts review shown
// (every row with an amount ticked), "save the ticked" pressed, and the receipts written in one batch
// behind the counting progress, to the saved message shown. The workbook is written by the application's
// own xlsx writer, its dates in the current month so every receipt lands in the listed range. Prints the
// time to the review drawn, from the save to the message, their sum, and the longest the UI thread went
// without running its event loop (with the thread's own CPU in that gap) over the whole run. Aims at
// 5,000: under 10 s in all, no stall over 50 ms. "--rows=N" runs that size alone.

#include "base/core/state/provider_container.h"
#include "base/data/services/excel/excel_service.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/message_bar_host.h"
#include "bench/receipts_bench_world.h"
#include "bench/screen_steps.h"
#include "bench/widget_bench.h"
#include "receipts/features/receipts/receipts_screen.h"
#include "receipts/providers/receipt_providers.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace tarvesk {
namespace {

using bench::tap;
using bench::waitFor;

constexpr double kAimSeconds = 10;
constexpr double kAimStallMs = 50;

// A bank's export of payments: date, amount, reference, purpose, payer and payee; every reference its own.
QByteArray workbookOf(int rows, QDate month) {
    static const QStringList purposes{QStringLiteral(u"وقود"), QStringLiteral(u"صيانة المعدات"),
                                      QStringLiteral(u"نقل بضائع"), QStringLiteral(u"قطع غيار")};
    ExportTable table;
    table.sheetName = QStringLiteral("Payments");
    table.headers = {QStringLiteral(u"التاريخ"), QStringLiteral(u"المبلغ"), QStringLiteral(u"رقم المرجع"),
                     QStringLiteral(u"البيان"), QStringLiteral(u"المرسل"), QStringLiteral(u"المستفيد")};
    for (int i = 0; i < rows; ++i) {
        const QDate date = month.addDays(i % month.daysInMonth());
        ExportCell day;
        day.date = date;
        day.text = date.toString(Qt::ISODate);
        ExportCell amount;
        amount.value = 100.0 + i % 977 + 0.25 * (i % 4);
        amount.text = QString::number(100.0 + i % 977 + 0.25 * (i % 4));
        auto text = [](const QString& value) {
            ExportCell cell;
            cell.text = value;
            return cell;
        };
        table.rows.append({day, amount, text(QStringLiteral("TRX%1").arg(i, 7, 10, QChar(u'0'))),
                           text(purposes[i % purposes.size()]), text(QStringLiteral(u"شركة النور للتجارة")),
                           text(QStringLiteral(u"محطة وقود الوادي"))});
    }
    return ExcelService::encode({table});
}

struct Figures {
    double toReview = 0;  // s, the import tapped to the review drawn
    double save = 0;      // s, "save the ticked" tapped to the saved message
    double stall = 0;     // ms, the whole run
    double busy = 0;      // ms, the UI thread's own CPU in its longest gap
    double openingStall = 0;  // ms, the import tapped to the review drawn
    double savingStall = 0;   // ms, the save tapped to the saved receipts listed
    qsizetype saved = 0;
};

bool runOne(int rows, Figures& out) {
    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    auto delivery = std::make_shared<test::RecordingDelivery>();
    delivery->picked = {{QStringLiteral("payments.xlsx"), workbookOf(rows, QDate(today.year(), today.month(), 1))}};
    bool ok = true;
    {
        bench::ReceiptsBenchWorld world(dir.path(), {fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery))});
        ProviderContainer& container = world.container();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ReceiptsScreen(container, nullptr, {}, &window));
        auto* messages = new MessageBarHost(&window);
        window.resize(1280, 900);
        window.show();
        test::spin(300);  // the empty list loaded

        test::StallMeter stalls;
        QElapsedTimer took;
        took.start();
        test::StallMeter opening;
        tap(waitFor(QStringLiteral("ImportButton")));
        QWidget* review = waitFor(QStringLiteral("DraftsReviewDialog"));
        test::spin(50);  // drawn
        out.toReview = double(took.nsecsElapsed()) / 1e9 - 0.05;
        opening.stop();
        out.openingStall = opening.longestMs();
        test::spin(100);  // a user's look at it
        test::StallMeter saving;

        QPushButton* save = nullptr;
        for (QPushButton* button : review->findChildren<QPushButton*>(QStringLiteral("SaveButton")))
            if (button->isVisible()) save = button;
        took.restart();
        tap(save);
        const QString done = QStringLiteral(u"تم حفظ");
        ok = test::spinUntil(
            [&] { return messages->current() && messages->current()->text().startsWith(done); }, 120000);
        out.save = double(took.nsecsElapsed()) / 1e9;
        test::spin(300);  // the list shows what was saved
        saving.stop();
        out.savingStall = saving.longestMs();
        stalls.stop();
        out.stall = stalls.longestMs();
        out.busy = stalls.longestBusyMs();
        if (!ok) std::fprintf(stderr, "%d rows: no saved message\n", rows);
        const QDate first(today.year(), today.month(), 1);
        out.saved = test::await(container.read(receiptsDaoProvider)->getReceiptsInRange(first, first.addMonths(1)))
                        .size();
    }
    return ok;
}

// "--rows=N": that size alone.
int onlyRows() {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--rows="))) return argument.mid(7).toInt();
    }
    return 0;
}

int run() {
    const int only = onlyRows();
    std::printf("a workbook of payments imported on the receipts screen: picked, read, reviewed, all saved; times in "
                "s, stalls in ms (the UI thread's own CPU in the gap)\n");
    std::printf("  %6s %10s %8s %8s %8s %15s %10s %10s\n", "rows", "to review", "save", "total", "saved", "stall",
                "to review", "saving");
    bool met = true;
    for (const int rows : {50, 500, 5000}) {
        if (only > 0 && rows != only) continue;
        Figures f;
        if (!runOne(rows, f)) return 1;
        const double total = f.toReview + f.save;
        std::printf("  %6d %10.2f %8.2f %8.2f %8lld %7.1f (%5.1f) %10.1f %10.1f\n", rows, f.toReview, f.save, total,
                    static_cast<long long>(f.saved), f.stall, f.busy, f.openingStall, f.savingStall);
        if (rows == 5000) {
            met = total < kAimSeconds && f.stall < kAimStallMs;
            std::printf("  5,000 rows: %.2f s in all (aim < %.0f s), longest UI stall %.1f ms (aim < %.0f ms): %s\n",
                        total, kAimSeconds, f.stall, kAimStallMs, met ? "ok" : "NOT MET");
        }
    }
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
