// The receipts tab at 100, 1,000 and 10,000 receipts in its range (the current month), on an encrypted
// database: the receipts written in one batch, the tab first shown (to its first row drawn), scrolled to
// the end, switched to the narrow layout and back, and shown again from another tab; the longest the UI
// thread went without running its event loop over all of it, and the process's peak memory.
// Aims at 10,000: written well within 10 s, first shown under 300 ms, each step after it under 100 ms,
// no stall over 50 ms.

#include "base/core/state/provider_container.h"
#include "bench/receipts_bench_world.h"
#include "bench/widget_bench.h"
#include "receipts/features/receipts/receipt_views.h"
#include "receipts/features/receipts/receipts_screen.h"
#include "receipts/providers/receipt_providers.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace tarvesk {
namespace {

// From the action to done (or 30 s), in ms; the stall meter keeps the longest gap of the thread's loop.
double timeStep(const std::function<void()>& action, const std::function<bool()>& done) {
    // The clock starts before the action, so work the action does before it returns counts toward
    // the step. `done` is asked before any event is processed, so a step already finished by then
    // adds no turn of the event loop.
    QElapsedTimer took;
    took.start();
    action();
    while (!done() && took.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // A step still not done after 30 s also ends here, so it shows as roughly 30,000 ms and misses
    // every aim instead of hanging the run.
    return double(took.nsecsElapsed()) / 1e6;
}

// The process's peak resident memory so far, in MB.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Where there is no such file the peak is reported as 0, which only affects the printed
    // figure.
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The prefix is 6 characters and the kernel gives the value in kB: "VmHWM: 204800 kB"
        // trims to "204800 kB", whose first part divided by 1024 gives 200 MB.
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The days wrap at the month's length, so however large `count` is, every receipt stays inside the
// month the tab lists; `runOne` relies on this when it compares the row count with `count`.
QList<ExpenseReceipt> receiptsOf(int count, QDate month) {
    static const QStringList categories{QStringLiteral(u"وقود"), QStringLiteral(u"صيانة المعدات"),
                                        QStringLiteral(u"نقل بضائع"), QStringLiteral(u"قطع غيار")};
    QList<ExpenseReceipt> receipts;
    receipts.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Amounts run from 100 to 1076 and repeat, every fifth receipt is in USD, and the
        // reference is the index padded to eight digits, so 42 gives FT00000042 and no two
        // receipts share one.
        receipts << ExpenseReceipt::create(100 + i % 977, i % 5 == 0 ? QStringLiteral("USD") : QStringLiteral("EGP"),
                                           month.addDays(i % month.daysInMonth()), QStringLiteral("FT%1").arg(i, 8, 10, QChar(u'0')),
                                           categories[i % categories.size()], QStringLiteral(u"شركة النور للتجارة"),
                                           QStringLiteral(u"محطة وقود الوادي"), std::nullopt, QString(),
                                           ReceiptSource::imported);
    }
    return receipts;
}

// Times are in milliseconds and `peak` in MB. `stall` is the longest gap of the event loop over
// all steps and `busy` the thread's own CPU time in its longest gap.
struct Figures {
    double write = 0;
    double firstShown = 0;
    double scrolled = 0;
    double narrow = 0;
    double wideAgain = 0;
    double backFromTab = 0;
    double stall = 0;
    double busy = 0;
    double peak = 0;
};

bool runOne(int count, Figures& out) {
    // Declared outside the block below, so the world closes its database before the folder is
    // removed.
    QTemporaryDir dir;
    bool ok = true;
    {
        bench::ReceiptsBenchWorld world(dir.path());
        ProviderContainer& container = world.container();
        const QDate today = QDate::currentDate();
        const QDate month(today.year(), today.month(), 1);
        {
            QElapsedTimer took;
            took.start();
            // The receipts are built inside the timed call, so `write` holds their creation in
            // memory as well as the batch insert.
            test::await(container.read(receiptsDaoProvider)->insertReceipts(receiptsOf(count, month)));
            out.write = double(took.nsecsElapsed()) / 1e6;
        }
        // Awaited before there is a window, so this wait stays out of the first-shown time and out
        // of the stall meter.
        test::await(container.future(receiptsProvider));

        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* tabs = new QStackedWidget(&window);
        column->addWidget(tabs);
        auto* otherTab = new QWidget(tabs);
        // The first page added to a stacked widget becomes the current one, so the window opens on
        // this empty page and the receipts screen is still to be built when its step begins.
        tabs->addWidget(otherTab);
        window.resize(1280, 900);
        window.show();
        test::spin(100);

        // Started only once the empty window has settled. It also runs through the pauses between
        // steps, so work a step leaves for later still counts as a stall.
        test::StallMeter stalls;
        ReceiptsScreen* screen = nullptr;
        ReceiptsTable* table = nullptr;
        ReceiptCards* cards = nullptr;
        out.firstShown = timeStep(
            [&] {
                // Building the screen is part of the timed step. Adding it to the stack does not
                // show it; the switch at the end of this action does. The table and cards are
                // looked up here because the check that ends the step already needs them.
                screen = new ReceiptsScreen(container, nullptr, {}, tabs);
                tabs->addWidget(screen);
                table = screen->findChild<ReceiptsTable*>(QStringLiteral("ReceiptsTable"));
                cards = screen->findChild<ReceiptCards*>(QStringLiteral("ReceiptCards"));
                tabs->setCurrentWidget(screen);
            },
            [&] { return table->isVisible() && table->rows()->rowWidget(0) != nullptr; });
        test::spin(100);

        QScrollBar* down = table->rows()->verticalScrollBar();
        // Rows are numbered from 0, so the end is reached when row `count - 1` has a widget: row
        // 9,999 of 10,000.
        out.scrolled = timeStep([&] { down->setValue(down->maximum()); },
                                [&] { return table->rows()->rowWidget(count - 1) != nullptr; });
        test::spin(100);
        // At a width of 420 the screen is expected to show its cards instead of the table, and the
        // step ends with the first card made.
        out.narrow = timeStep([&] { window.resize(420, 900); },
                              [&] { return cards->isVisible() && cards->rows()->rowWidget(0) != nullptr; });
        test::spin(100);
        // Waits for the last row, not the first, because the table was left scrolled to its end
        // before the window narrowed.
        out.wideAgain = timeStep([&] { window.resize(1280, 900); },
                                 [&] { return table->isVisible() && table->rows()->rowWidget(count - 1) != nullptr; });
        // Leaving the tab is not timed; only the return is.
        tabs->setCurrentWidget(otherTab);
        test::spin(100);
        out.backFromTab = timeStep([&] { tabs->setCurrentWidget(screen); },
                                   [&] { return table->isVisible() && !table->rows()->madeWidgets().isEmpty(); });
        test::spin(100);
        stalls.stop();
        out.stall = stalls.longestMs();
        out.busy = stalls.longestBusyMs();
        out.peak = peakMegabytes();
        // Asked of the model, since the number of row widgets made says nothing about how many
        // receipts are listed.
        ok = table->rows()->model()->rowCount() == count;
    }
    return ok;
}

// The exit code is 1 only when a run lists the wrong number of receipts; the aims decide just the
// closing word of the last line.
int run() {
    // "--most=N": the largest count (the others a tenth and a hundredth of it).
    int most = 10000;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--most="))) most = argument.mid(7).toInt();
    }
    std::printf("receipts tab, receipts in its range (one batch written; times in ms)\n");
    std::printf("  %7s %8s %7s %8s %7s %7s %8s %7s %7s %8s\n", "rows", "write", "first", "to end", "narrow", "wide",
                "from tab", "stall", "busy", "peak MB");
    bool ok = true;
    Figures last;
    // With the default this runs 100, 1,000 and 10,000. The order must be ascending: `last` ends
    // up with the largest run, and the process's peak memory never falls, so a smaller run after a
    // larger one would show the larger one's peak.
    for (int count = most / 100; count <= most; count *= 10) {
        Figures f;
        if (!runOne(count, f)) {
            std::fprintf(stderr, "the tab did not list %d receipts\n", count);
            return 1;
        }
        std::printf("  %7d %8.0f %7.1f %8.1f %7.1f %7.1f %8.1f %7.1f %7.1f %8.0f\n", count, f.write, f.firstShown,
                    f.scrolled, f.narrow, f.wideAgain, f.backFromTab, f.stall, f.busy, f.peak);
        last = f;
    }
    // Judges the largest run alone; the write time and the peak memory are printed but not held to
    // an aim here.
    ok = last.firstShown < 300 && last.scrolled < 100 && last.narrow < 100 && last.wideAgain < 100 &&
         last.backFromTab < 100 && last.stall < 50;
    std::printf("  at %d: first shown %.0f ms (aim < 300), to the end %.0f, narrow %.0f, wide %.0f, from another tab "
                "%.0f (each aim < 100), longest stall %.1f ms (aim < 50; the UI thread's own CPU in it %.1f ms), peak "
                "memory %.0f MB: %s\n",
                most, last.firstShown, last.scrolled, last.narrow, last.wideAgain, last.backFromTab, last.stall,
                last.busy, last.peak, ok ? "ok" : "TOO SLOW");
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
