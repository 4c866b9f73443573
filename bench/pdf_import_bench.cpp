// A 22-page, 900-row truck PDF from bytes to imported trucks (reading, layout, truck reading), against
// MuPDF's own structured-text extraction of the same file in the same run. Prints the cold (first) and
// warm times, their ratio (aim: under 2x) and the longest stall of the UI thread's event loop while the
// import runs through PdfService::readTrucks (aim: under 50 ms).
#include "base/data/services/pdf/pdf_service.h"
#include "base/data/services/truck_table_reader.h"
#include "tests/support/truck_pdf.h"

#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tarvesk {
namespace {

// The rows' dates have a day and a month but no year, so a fixed time keeps the reading the same
// whatever day the benchmark is run.
const QDateTime kNow(QDate(2024, 10, 3), QTime(9, 0));

QByteArray truckPdf() {
    // Drawn once, on the first call; later calls share the same bytes, so both sides read an
    // identical file.
    static const QByteArray bytes = [] {
        test::PdfTableDrawing d;
        d.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                    QStringLiteral(u"الحالة"), QStringLiteral(u"ملاحظات")};
        const QStringList states{QStringLiteral(u"تم"), QString(), QStringLiteral(u"ملغي"), QStringLiteral(u"جاهز")};
        // The columns repeat at different lengths: 28 days, 37 clients, 4 states (one of them
        // empty), and a note on one row in nine. Only the plate, ABC 100 to ABC 999, is unique to
        // its row.
        for (int i = 0; i < 900; ++i) {
            d.rows.append({QStringLiteral("%1/10").arg(1 + i % 28), QStringLiteral(u"عميل %1").arg(i % 37 + 1),
                           QStringLiteral("ABC %1").arg(100 + i), states[i % 4],
                           i % 9 == 0 ? QStringLiteral(u"بعد الظهر") : QString()});
        }
        d.widths = {70, 120, 80, 70, 150};
        // 21 full pages hold 861 rows and the last one the remaining 39. The page count printed in
        // report() is a literal, so change it along with this or the number of rows.
        d.rowsPerPage = 41;  // 22 pages
        d.title = QStringLiteral(u"كشف الشحنات");
        return test::drawTablePdf(d);
    }();
    return bytes;
}

// MuPDF's own text extraction, page by page, as `mutool draw -F stext` does.
int mupdfText(const QByteArray& bytes) {
    // Each call makes its own context, so nothing MuPDF caches carries over and a warm call still
    // opens and parses the whole file.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    int chars = 0;
    // MuPDF reads straight from these bytes without copying them, so they must outlive the stream.
    fz_stream* stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    fz_document* doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
    const int pages = fz_count_pages(ctx, doc);
    for (int i = 0; i < pages; ++i) {
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_WHITESPACE;
        fz_page* page = fz_load_page(ctx, doc, i);
        fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, &options);
        // Only text blocks have lines, the union holds something else for the other types, so the
        // type is tested before u.t is touched. The count also gives the work a result that can be
        // printed.
        for (fz_stext_block* b = text->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_TEXT)
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                    for (fz_stext_char* c = l->first_char; c; c = c->next) ++chars;
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    // The context goes last, because each of the other drops needs it.
    fz_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_context(ctx);
    return chars;
}

int ourImport(const QByteArray& bytes) { return int(PdfService::readTrucksNow(bytes, {}, kNow).trucks.size()); }

void BM_TruckPdfImport(benchmark::State& state) {
    // Fetched before the loop, so drawing the PDF is not timed.
    const QByteArray bytes = truckPdf();
    for (auto _ : state) benchmark::DoNotOptimize(ourImport(bytes));
}
BENCHMARK(BM_TruckPdfImport)->Unit(benchmark::kMillisecond);

void BM_MuPdfTextExtraction(benchmark::State& state) {
    const QByteArray bytes = truckPdf();
    for (auto _ : state) benchmark::DoNotOptimize(mupdfText(bytes));
}
BENCHMARK(BM_MuPdfTextExtraction)->Unit(benchmark::kMillisecond);

// Counts the calling thread only. Work handed to another thread would not show up, so the measured
// functions are called directly on this one.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
    double wall;
    double cpu;
};

// Median wall and thread CPU times; the machine is shared, so CPU time is the fairer comparison.
template <typename Fn>
Timing medianMs(Fn fn, int runs) {
    // The two lists are sorted separately, so the median wall time and the median CPU time may
    // come from different runs.
    QList<double> walls;
    QList<double> cpus;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu = threadCpuMs();
        t.start();
        fn();
        walls.append(t.nsecsElapsed() / 1e6);
        cpus.append(threadCpuMs() - cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    // The middle element is the true median for the odd counts used here: index 7 of 15, 4 of 9,
    // and 0 for a single cold run. runs must be at least 1.
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// The longest gap between two turns of the event loop while the import runs on its worker.
qint64 longestStall(const QByteArray& bytes) {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    // restart() returns the time since the last tick and begins the next gap. With a 2 ms timer, a
    // loop that is never held up shows gaps of about 2 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    bool done = false;
    // The coroutine refers to the locals by reference, so the lambda and its task have to stay in
    // scope until done is set.
    auto run = [&]() -> QCoro::Task<void> {
        co_await PdfService::readTrucks(bytes, {}, kNow);
        done = true;
    };
    // Started before the task, so that whatever the import does on this thread before it first
    // suspends counts as a stall too.
    sinceTick.start();
    ticker.start(2);
    auto task = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    // The gap still open at the end is included, since the import may finish before the timer
    // ticks again.
    return std::max(longest, sinceTick.elapsed());
}

void report() {
    const QByteArray bytes = truckPdf();
    int trucks = 0;
    int chars = 0;
    // A single run each, and the first use of either reader in the process; a call to either
    // before this would make its cold figure a warm one.
    const Timing oursCold = medianMs([&] { trucks = ourImport(bytes); }, 1);
    const Timing mupdfCold = medianMs([&] { chars = mupdfText(bytes); }, 1);
    const Timing ours = medianMs([&] { ourImport(bytes); }, 15);
    const Timing mupdf = medianMs([&] { mupdfText(bytes); }, 15);
    std::printf("truck PDF: %lld bytes, 22 pages, %d trucks read, %d characters in MuPDF's text\n",
                static_cast<long long>(bytes.size()), trucks, chars);
    std::printf("cold (first call): import %.1f ms (CPU %.1f), MuPDF text %.1f ms (CPU %.1f), CPU ratio %.2fx\n",
                oursCold.wall, oursCold.cpu, mupdfCold.wall, mupdfCold.cpu, oursCold.cpu / mupdfCold.cpu);
    std::printf("warm (median of 15): import %.1f ms (CPU %.1f), MuPDF text %.1f ms (CPU %.1f), CPU ratio %.2fx\n",
                ours.wall, ours.cpu, mupdf.wall, mupdf.cpu, ours.cpu / mupdf.cpu);
    QList<PdfPage> pages;
    QList<SourceTable> tables;
    // The import is split into its three stages, each fed by the result of the one before, so they
    // have to stay in this order.
    const Timing read = medianMs([&] { pages = PdfService::readPagesNow(bytes); }, 9);
    const Timing layout = medianMs([&] { tables = PdfService::pageTables(pages); }, 9);
    const Timing reader = medianMs([&] { TruckTableReader::read(tables, {}, kNow); }, 9);
    std::printf("of the import (CPU): pages %.1f ms, layout %.1f ms, truck reading %.1f ms\n", read.cpu, layout.cpu,
                reader.cpu);
    std::printf("longest UI-thread stall during PdfService::readTrucks: %lld ms\n",
                static_cast<long long>(longestStall(bytes)));
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    // Must be set before the application object is made, which is when Qt picks its platform; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Runs ahead of the registered benchmarks, which would otherwise warm up both readers before
    // the cold times are taken.
    tarvesk::report();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
