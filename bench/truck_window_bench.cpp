// The trucks window at 200, 2,000 and 20,000 trucks in the shown week (40 clients; a tenth of the trucks in
// one busy cell), on an encrypted database: the week first shown (to its table drawn), the table scrolled
// to its far corner, the busy cell's trucks dialog opened (to its rows drawn) and scrolled to its last
// truck, and the import's preview of a table of as many rows shown; beside each the longest the UI thread
// went without running its event loop. Then the week read again with nothing written (what each write
// pays after it), the week after copied from the shown one and the week after that imported from a table
// of as many rows, with the screen showing the week written to.
// Aims at every size: each step under 100 ms, no stall over 50 ms, the writes included.

#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/features/trucks/truck_import_preview.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/features/trucks/week_views.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "base/providers/trucks/week_state.h"
#include "bench/plant_container.h"
#include "bench/timed_step.h"
#include "bench/truck_bench_seed.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <random>

namespace tarvesk {
namespace {

using bench::insert;
using bench::Step;
using bench::tapOn;
using bench::timeStep;
using bench::uuid;

const QDate kWeekStart(2026, 3, 6);  // Friday 6 to Thursday 12 March
const QDate kToday(2026, 3, 11);

// 40 clients with a monthly trucks plan; `trucks` trucks in the week, a tenth of them the first client's
// today. Yields the busy client's id.
QString seed(SyncDatabase& db, int trucks) {
    bench::seedStatuses(db);
    const QStringList clients = bench::seedClients(db, 40, {{"trucks", 600}}, "2026-01-01");
    std::mt19937 random(7);
    const QStringList statuses{"s-new", "s-loading", "s-done", "s-done", "s-cancel"};
    QList<QVariantList> rows;
    qint64 created = 1'700'000'000'000;
    for (int t = 0; t < trucks; ++t) {
        const bool busy = t < trucks / 10;
        const QString client = busy ? clients.first() : clients[int(random() % clients.size())];
        const QDate day = busy ? kToday : kWeekStart.addDays(int(random() % 7));
        rows << QVariantList{uuid(),
                             client,
                             day.toString(Qt::ISODate),
                             statuses[int(random() % statuses.size())],
                             t % 3 == 0 ? QVariant(8.5) : QVariant(),
                             t % 4 == 0 ? QString::fromUtf8("ن ب %1").arg(t) : QString(),
                             t % 5 == 0 ? QString::fromUtf8("السائق يتصل قبل الوصول") : QString(),
                             ++created};
    }
    insert(db,
           "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons,"
           " truck_plate, driver_name, notes, created_at) VALUES (?, ?, ?, ?, 0, ?, ?, '', ?, ?)",
           rows);
    return clients.first();
}

QDialog* shownDialog(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == name) return dialog;
    }
    return nullptr;
}

// The rows the dialog shows: the visible truck rows, or none.
QList<QWidget*> shownRows(QDialog* dialog) {
    QList<QWidget*> rows;
    if (!dialog) return rows;
    for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("CellTruckRow"))) {
        if (row->isVisible()) rows << row;
    }
    return rows;
}

struct Figures {
    Step firstShown, scrolled, opened, dialogEnd, rebuilt, previewed, copied, imported;
    int rowsMade = 0;
    int copiedTrucks = 0;
    int importedTrucks = 0;
};

// `count` rows over the week that starts on `first`: the plant's clients and ten new ones.
TruckImport importOf(int count, const QDate& first) {
    TruckImport table;
    for (int t = 0; t < count; ++t) {
        ImportedTruck row;
        row.clientName = t % 10 == 0 ? QString::fromUtf8("عميل جديد %1").arg(t % 100 / 10)
                                     : QString::fromUtf8("عميل %1").arg(t % 40 + 1);
        row.date = first.addDays(t % 7);
        row.kind = ImportedKind::open;
        row.plate = QString::fromUtf8("ط %1").arg(t);
        table.trucks << row;
    }
    return table;
}

// Runs the write to its end (and the week drawn again), counting the write's stall.
template <typename T>
Step timeWrite(QWidget* drawn, QCoro::Task<T> write, T& into) {
    bool finished = false;
    auto run = [&write, &into, &finished]() -> QCoro::Task<void> {
        into = co_await std::move(write);
        finished = true;
    };
    QCoro::Task<void> running;
    return timeStep(drawn, [&] { running = run(); }, [&] { return finished; });
}

bool runOne(int trucks, Figures& out) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    QString busy;
    {
        auto db = test::await(SyncDatabase::open(path, "bench-key", sessionSchema()));
        busy = seed(*db, trucks);
        test::await(db->close());
    }
    auto db = test::await(SyncDatabase::open(path, "bench-key", sessionSchema()));
    const qint64 now = QDateTime(kToday, QTime(10, 0)).toMSecsSinceEpoch();
    bool ok = true;
    {
        const std::unique_ptr<ProviderContainer> session =
            bench::plantContainer(*db, now, QSet<QString>{"core", "trucks", "manage"});
        ProviderContainer& container = *session;
        QWidget window;
        QVBoxLayout* box = bench::showScreenWindow(window, container);

        const QString tables = QString::fromUtf16(kTruckWeekTables);
        const auto settled = [&] {
            const AsyncValue<TruckWeek> week = container.read(truckWeekProvider);
            return week.hasValue() && !week.isLoading() && container.read(tableRevisionProvider(tables)).hasValue();
        };
        TruckMatrixScreen* screen = nullptr;
        out.firstShown = timeStep(
            &window,
            [&] {
                screen = new TruckMatrixScreen(&window);
                box->addWidget(screen);
            },
            [&] { return settled() && screen->table()->isVisible() && screen->table()->cell(busy, kToday); });
        test::spin(200);

        QScrollBar* down = screen->table()->verticalScrollBar();
        QScrollBar* across = screen->table()->horizontalScrollBar();
        out.scrolled = timeStep(
            &window,
            [&] {
                // The far end in either direction: right to left, the scroll area mirrors the bar's value.
                down->setValue(down->maximum());
                across->setValue(across->maximum());
            },
            [] { return true; });
        down->setValue(0);
        across->setValue(across->minimum());
        test::spin(100);

        WeekCell* cell = screen->table()->cell(busy, kToday);
        QDialog* dialog = nullptr;
        out.opened = timeStep(
            nullptr, [&] { tapOn(cell->many()->face()); },
            [&] {
                dialog = shownDialog(QStringLiteral("CellTrucksDialog"));
                return !shownRows(dialog).isEmpty();
            });
        if (dialog) dialog->repaint();
        test::spin(100);
        QAbstractItemView* list = dialog ? dialog->findChild<QAbstractItemView*>() : nullptr;
        QScrollArea* area = dialog && !list ? dialog->findChild<QScrollArea*>() : nullptr;
        QScrollBar* dialogBar = list ? list->verticalScrollBar() : area ? area->verticalScrollBar() : nullptr;
        out.dialogEnd = timeStep(
            dialog, [&] { if (dialogBar) dialogBar->setValue(dialogBar->maximum()); }, [] { return true; });
        out.rowsMade = int(dialog ? dialog->findChildren<QWidget*>(QStringLiteral("CellTruckRow")).size() : 0);
        ok = dialog != nullptr;
        if (dialog) dialog->reject();
        test::spin(50);

        // The week read again and drawn with nothing written: what every write pays after it.
        out.rebuilt = timeStep(
            &window, [&] { container.invalidate(truckWeekProvider); }, [&] { return settled(); });
        test::spin(100);

        // The week after, copied from the shown one; then the week after that imported from a table.
        const auto notifier = container.read(truckWeekProvider.notifier());
        container.read(weekAnchorProvider.notifier())->goTo(kWeekStart.addDays(7));
        test::spinUntil([&] { return settled() && container.read(truckWeekProvider).value().weekStart() == kWeekStart.addDays(7); }, 30'000);
        test::spin(100);
        out.copied = timeWrite(&window, notifier->copyPreviousWeek(), out.copiedTrucks);
        container.read(weekAnchorProvider.notifier())->goTo(kWeekStart.addDays(14));
        test::spinUntil([&] { return settled() && container.read(truckWeekProvider).value().weekStart() == kWeekStart.addDays(14); }, 30'000);
        test::spin(100);
        // The import's preview of the table, shown over the window.
        const TruckImport table = importOf(trucks, kWeekStart.addDays(14));
        std::unique_ptr<TruckImportPreviewDialog> preview;
        out.previewed = timeStep(
            nullptr,
            [&] {
                preview = std::make_unique<TruckImportPreviewDialog>(&window, true, QStringLiteral("week.xlsx"), table,
                                                                     QStringList{}, QList<ImportedKind>{});
                preview->show();
            },
            [&] { return preview->isVisible(); });
        preview.reset();
        test::spin(50);
        ImportOutcome outcome;
        out.imported = timeWrite(&window, notifier->importTrucks(table, true), outcome);
        out.importedTrucks = outcome.added;
    }
    test::await(db->close());
    return ok;
}

int run() {
    // "--most=N": the largest count (the others a tenth and a hundredth of it).
    int most = 20000;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--most="))) most = argument.mid(7).toInt();
    }
    std::printf("trucks window 1280 x 800, trucks in the shown week (a tenth in one cell; times in ms)\n");
    std::printf("  %7s %7s %7s %7s %7s %7s %7s %7s %7s %9s %7s %7s | %7s %7s %7s %7s %7s %7s\n", "trucks", "first",
                "stall", "scroll", "stall", "cell", "stall", "to end", "stall", "rows made", "preview", "stall", "reload",
                "stall", "copy", "stall", "import", "stall");
    bool ok = true;
    double worst = 0;
    double worstStall = 0;
    double writeStall = 0;
    double reloadStall = 0;
    for (int count = most / 100; count <= most; count *= 10) {
        Figures f;
        if (!runOne(count, f)) {
            std::fprintf(stderr, "the busy cell's dialog did not open at %d trucks\n", count);
            return 1;
        }
        std::printf("  %7d %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %9d %7.1f %7.1f | %7.0f %7.1f %7.0f %7.1f %7.0f"
                    " %7.1f   (%d copied, %d imported)\n",
                    count, f.firstShown.ms, f.firstShown.stall, f.scrolled.ms, f.scrolled.stall, f.opened.ms,
                    f.opened.stall, f.dialogEnd.ms, f.dialogEnd.stall, f.rowsMade, f.previewed.ms, f.previewed.stall,
                    f.rebuilt.ms, f.rebuilt.stall,
                    f.copied.ms, f.copied.stall, f.imported.ms, f.imported.stall, f.copiedTrucks, f.importedTrucks);
        writeStall = std::max({writeStall, f.copied.stall, f.imported.stall});
        reloadStall = std::max(reloadStall, f.rebuilt.stall);
        for (const Step& step : {f.firstShown, f.scrolled, f.opened, f.dialogEnd, f.previewed}) {
            worst = std::max(worst, step.ms);
            worstStall = std::max(worstStall, step.stall);
        }
    }
    ok = worst < 100 && worstStall < 50;
    std::printf("  up to %d trucks: slowest step %.0f ms (aim < 100), longest stall %.1f ms (aim < 50): %s\n", most,
                worst, worstStall, ok ? "ok" : "TOO SLOW");
    std::printf("  the copy and the import (their time is the database's): longest stall %.1f ms (aim < 50): %s; the "
                "week read again alone: %.1f\n",
                writeStall, writeStall < 50 ? "ok" : "TOO SLOW", reloadStall);
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
