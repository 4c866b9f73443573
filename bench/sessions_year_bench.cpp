// A year of cook sessions on an encrypted database, and the daily sheet of its last day: first shown (to
// its rows drawn), the page scrolled to its end a screen at a time, and the longest the UI thread went
// without running its event loop over both; beside them the history of net times the cooker cards read.
// At 1x a day has 2 machines with 12 sessions each (8,760 sessions in the year); 10x and 100x have 10
// and 100 times the machines. Every session has five phases and one pause. The rows are written as the
// sync layer stores downloaded ones, in one statement per table.
// Aims at every size: first shown and each scroll step under 100 ms, no stall over 50 ms.
// --scales=1,10,100 picks the sizes; --pictures=DIR saves the sheet and the conflicts review (of twenty
// sessions of the last day flagged) at 1024x700 and 1280x800.

#include "base/core/state/provider_container.h"
#include "base/data/database/database_helper.h"
#include "base/data/database/sessions_dao.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/features/stopwatch/conflicts_screen.h"
#include "base/features/stopwatch/daily_sheet_screen.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "bench/bench_args.h"
#include "bench/plant_container.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarvesk {
namespace {

constexpr int kDays = 365;
constexpr int kBaseMachines = 2;
constexpr int kSessionsPerMachine = 12;
const QDate kFirstDay(2025, 1, 1);
const QDate kLastDay = kFirstDay.addDays(kDays - 1);

using test::await;

struct Figures {
    qint64 sessions = 0;
    double write = 0;
    double history = 0;
    double firstShown = 0;
    double scrolled = 0;
    double slowestStep = 0;
    int steps = 0;
    double stall = 0;
    double busy = 0;
};

// The year's sessions, phases and pauses, numbered session after session: session i runs on machine
// i % machines of day i / perDay, the (i % perDay) / machines-th of that machine's day, from 07:00 with
// 100 minutes each.
QCoro::Task<void> fillYear(AppDatabase tx, int machines) {
    for (int m = 0; m < machines; ++m) {
        const QVariantList machine{QStringLiteral("machine-%1").arg(m), QStringLiteral("K%1").arg(m + 1),
                                   QStringLiteral(u"كوكر %1").arg(m + 1), m};
        co_await tx.execute(
            QStringLiteral("INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES (?, ?, ?, ?, 1)"),
            machine);
    }
    const qint64 firstStart = QDateTime(kFirstDay, QTime(7, 0)).toMSecsSinceEpoch();
    const QVariantList shape{qlonglong(kDays) * machines * kSessionsPerMachine, machines,
                             machines * kSessionsPerMachine, qlonglong(firstStart), kFirstDay.toString(Qt::ISODate)};
    const QVariantList counts = shape.mid(0, 4);  // the phases and pauses read no date
    const QString numbered = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1), "
        "s(i, machine, day, start) AS (SELECT i, i % ?2, i / ?3, "
        "?4 + (i / ?3) * 86400000 + ((i % ?3) / ?2) * 6000000 + (i % ?2) * 60000 FROM n) ");
    co_await tx.execute(numbered + QStringLiteral(
                                       "INSERT INTO ps_data__machine_sessions (id, data) SELECT 's' || i, json_object("
                                       "'machine_id', 'machine-' || machine, 'session_type', 'normal', "
                                       "'production_date', date(?5, '+' || day || ' days'), 'batch_label', 'K' || i, "
                                       "'started_at', start, 'ended_at', start + 6000000, 'started_by', 'user-1', "
                                       "'conflict_status', 'none', 'notes', '') FROM s"),
                        shape);
    co_await tx.execute(
        numbered + QStringLiteral("INSERT INTO ps_data__machine_phases (id, data) SELECT 's' || i || '-p' || p.k, "
                                  "json_object('session_id', 's' || i, 'phase', p.name, 'started_at', start + p.k * "
                                  "1200000, 'ended_at', start + (p.k + 1) * 1200000, 'started_by', 'user-1') FROM s, "
                                  "(SELECT 0 AS k, 'loading' AS name UNION ALL SELECT 1, 'boiling' UNION ALL SELECT 2, "
                                  "'pressurizing' UNION ALL SELECT 3, 'drying' UNION ALL SELECT 4, 'unloading') AS p"),
        counts);
    co_await tx.execute(numbered + QStringLiteral(
                                       "INSERT INTO ps_data__phase_pauses (id, data) SELECT 's' || i || '-p1-z', "
                                       "json_object('phase_id', 's' || i || '-p1', 'paused_at', start + 1320000, "
                                       "'resumed_at', start + 1500000, 'reason', 'power_cut', 'note', '') FROM s"),
                        counts);
    // Twenty sessions of the last day collided with the one before them on their machine.
    const QVariantList last{qlonglong(kDays - 1) * machines * kSessionsPerMachine, machines};
    co_await tx.execute(QStringLiteral("WITH RECURSIVE k(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM k WHERE v < 19) "
                                       "UPDATE ps_data__machine_sessions SET data = json_set(data, '$.conflict_status', "
                                       "'flagged', '$.conflict_with', 's' || (CAST(substr(id, 2) AS INTEGER) - ?2)) "
                                       "WHERE id IN (SELECT 's' || (?1 + ?2 + v) FROM k)"),
                        last);
}

// The window at each size, drawn and saved as DIR/NAME-WIDTHxHEIGHT.png.
void savePictures(QWidget* window, const QString& dir, const QString& name) {
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        window->resize(size);
        for (int i = 0; i < 80; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window->grab().save(QStringLiteral("%1/%2-%3x%4.png").arg(dir, name).arg(size.width()).arg(size.height()));
    }
}

// Runs the event loop until done (or 60 s); the time in ms.
double timeUntil(const std::function<bool()>& done) {
    QElapsedTimer took;
    took.start();
    while (!done() && took.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(took.nsecsElapsed()) / 1e6;
}

Figures measure(int scale, const QString& pictures) {
    Figures f;
    const int machines = kBaseMachines * scale;
    f.sessions = qint64(kDays) * machines * kSessionsPerMachine;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("year.sqlite"));
    {
        QElapsedTimer writing;
        writing.start();
        auto db = await(SyncDatabase::open(path, QStringLiteral("bench key"), sessionSchema()));
        const auto fill = [machines](AppDatabase& tx) { return fillYear(tx, machines); };
        await(AppDatabase(*db).transaction(fill));
        await(db->close());
        f.write = double(writing.nsecsElapsed()) / 1e6;
    }

    auto db = await(SyncDatabase::open(path, QStringLiteral("bench key"), sessionSchema()));
    {
        const SessionsDao dao([app = AppDatabase(*db)]() -> QCoro::Task<AppDatabase> { co_return app; });
        QElapsedTimer history;
        history.start();
        const SessionHistory read = await(dao.history());
        f.history = double(history.nsecsElapsed()) / 1e6;
        if (read.isEmpty()) std::printf("  the history came back empty\n");
    }
    auto container = bench::plantContainer(*db, QDateTime(kLastDay, QTime(23, 0)).toMSecsSinceEpoch(),
                                           QSet<QString>{"core", "operations", "review", "export"});

    test::StallMeter stalls;
    auto window = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto* screen = new DailySheetScreen(*container, window.get());
    box->addWidget(screen);
    window->resize(1280, 800);
    QElapsedTimer shown;
    shown.start();
    window->show();
    const int perDay = machines * kSessionsPerMachine;
    const auto tilesMade = [&] {
        const auto* tiles = screen->findChild<QAbstractItemView*>(QStringLiteral("SessionTiles"));
        return screen->sheet().has_value() && tiles && tiles->model()->rowCount() == perDay;
    };
    timeUntil(tilesMade);
    // Drawn with its layout settled: the lists' heights (and so the page's length) follow their rows, which
    // the page takes on a later turn; settled once its length stays for a few turns.
    QScrollArea* page = nullptr;
    for (auto* area : screen->findChildren<QScrollArea*>()) {
        if (area->widget() && area->widget()->objectName() == QLatin1String("Page")) page = area;
    }
    QScrollBar* bar = page->verticalScrollBar();
    for (int same = 0; same < 3 && shown.elapsed() < 60'000;) {
        const int length = page->widget()->height();
        QCoreApplication::processEvents();
        same = page->widget()->height() == length ? same + 1 : 0;
    }
    window->repaint();
    f.firstShown = double(shown.nsecsElapsed()) / 1e6;

    // The page a screen at a time to its end, each step drawn before the next.
    QElapsedTimer scrolling;
    scrolling.start();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer step;
        step.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + page->viewport()->height()));
        QCoreApplication::processEvents();
        window->repaint();
        f.slowestStep = std::max(f.slowestStep, double(step.nsecsElapsed()) / 1e6);
        ++f.steps;
    }
    f.scrolled = double(scrolling.nsecsElapsed()) / 1e6;
    f.stall = stalls.longestMs();
    f.busy = stalls.longestBusyMs();
    stalls.stop();
    if (!pictures.isEmpty()) {
        const QString at = QStringLiteral("-%1x").arg(scale);
        bar->setValue(bar->maximum() / 2);
        savePictures(window.get(), pictures, QStringLiteral("daily-sheet") + at);
        auto review = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(review.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ConflictsScreen(*container, review.get()));
        review->show();
        timeUntil([&] { return review->findChildren<QWidget*>(QStringLiteral("ConflictCard")).size() > 3; });
        savePictures(review.get(), pictures, QStringLiteral("conflicts") + at);
    }
    window.reset();
    container.reset();
    await(db->close());
    return f;
}

const char* verdict(double ms, double aim) { return ms < aim ? "met" : "MISSED"; }

int run(const QList<int>& scales, const QString& pictures) {
    bool ok = true;
    for (const int scale : scales) {
        const Figures f = measure(scale, pictures);
        std::printf("daily sheet over a year at %dx: %lld sessions (%d a day), written in %.1f s\n", scale,
                    static_cast<long long>(f.sessions), int(f.sessions / kDays), f.write / 1000.0);
        std::printf("  history of net times (database thread): %.1f ms\n", f.history);
        std::printf("  first shown: %.1f ms (aim under 100 ms: %s)\n", f.firstShown, verdict(f.firstShown, 100));
        std::printf("  scrolled to the end in %d steps: %.1f ms, slowest step %.1f ms (aim under 100 ms: %s)\n",
                    f.steps, f.scrolled, f.slowestStep, verdict(f.slowestStep, 100));
        std::printf("  longest UI stall: %.1f ms, its own work at most %.1f ms (aim under 50 ms: %s)\n", f.stall,
                    f.busy, verdict(f.stall, 50));
        ok = ok && f.firstShown < 100 && f.slowestStep < 100 && f.stall < 50;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QList<int> scales;
    const QString asked = QString::fromLatin1(tarvesk::bench::takeArgument(argc, argv, "--scales=", "1,10,100"));
    const QString pictures = QString::fromLocal8Bit(tarvesk::bench::takeArgument(argc, argv, "--pictures=", ""));
    for (const QString& scale : asked.split(u',', Qt::SkipEmptyParts)) scales << std::max(1, scale.toInt());
    // As runWithWidgets sets the application up, with the sizes asked.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    tarvesk::AppFonts::registerAll();
    tarvesk::installTheme(app, tarvesk::AppTheme::light());
    return tarvesk::run(scales, pictures);
}
