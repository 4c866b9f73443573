// From a tap on a truck chip to the reloaded week drawn, on an encrypted database of 40 clients, 120
// plans and 20,000 trucks, 2,000 of them in the week's load range. Cold is the first tap after the
// database was opened; warm the taps after it. The 95th percentile must stay under 100 ms.
#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/install_theme.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "bench/plant_container.h"
#include "bench/truck_bench_seed.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tarvesk {
namespace {

using test::await;

// Polls done before each pass of at most 5 ms of events, so a condition already true returns at
// once. After 10 seconds it gives up without telling the caller, who then goes on with whatever
// state there is.
void spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

using bench::insert;
using bench::tapOn;
using bench::uuid;

// seed fills both lists; run fills only the cells, from the reopened database.
struct Plant {
    QStringList clients;
    // The shown week's trucks, one per cell, all in the initial status.
    QList<std::pair<QString, QDate>> cells;
};

// The week of 11 March 2026 (Friday 6 to Thursday 12) inside a month of 2,000 trucks; the other 18,000
// lie in the months before and after.
Plant seed(SyncDatabase& db) {
    Plant plant;
    bench::seedStatuses(db);
    // Three plans for each of 40 clients make the 120 plans.
    plant.clients = bench::seedClients(db, 40, {{"trucks", 60}, {"tons", 400}, {"trucks", 60}}, "2025-01-01");
    // The fixed seed repeats the same draws on every run of a build; the ids come from uuid() and
    // still differ.
    std::mt19937 random(7);
    // s-done stands twice, so it is drawn two times in five and each other status once in five.
    const QStringList statuses{"s-new", "s-loading", "s-done", "s-done", "s-cancel"};
    QList<QVariantList> trucks;
    const auto add = [&](const QString& client, const QDate& day, const QString& status, qint64 at) {
        trucks << QVariantList{uuid(), client, day.toString(Qt::ISODate), status, at};
    };
    qint64 created = 1'700'000'000'000;
    const QDate weekStart(2026, 3, 6);
    // 7 days by 40 clients give 280 trucks. The random trucks below stay out of this week, so each
    // of its cells holds exactly one truck, which a tap can move on from s-new.
    for (int d = 0; d < 7; ++d) {
        for (const QString& client : plant.clients) {
            add(client, weekStart.addDays(d), "s-new", ++created);
            plant.cells << std::pair{client, weekStart.addDays(d)};
        }
    }
    // The rest of March, outside the week.
    QList<QDate> others;
    for (QDate day(2026, 3, 1); day <= QDate(2026, 3, 31); day = day.addDays(1)) {
        if (day < weekStart || day > weekStart.addDays(6)) others << day;
    }
    // Adds 1,720 trucks to the week's 280, spread over the other 24 days of March.
    while (trucks.size() < 2000) {
        add(plant.clients[random() % 40], others[random() % others.size()], statuses[random() % statuses.size()],
            ++created);
    }
    // Outside the load range.
    while (trucks.size() < 20000) {
        // Offsets 0 to 699 reach from 1 January 2025 to 1 December 2026. A day in March 2026 moves
        // to the same day in May, which keeps that month at exactly 2,000 trucks.
        QDate day = QDate(2025, 1, 1).addDays(random() % 700);
        if (day.year() == 2026 && day.month() == 3) day = day.addMonths(2);
        add(plant.clients[random() % 40], day, statuses[random() % statuses.size()], ++created);
    }
    insert(
        db,
        "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, truck_plate, driver_name,"
        " notes, created_at) VALUES (?, ?, ?, ?, 0, '', '', '', ?)",
        trucks);
    return plant;
}

using bench::percentile;

int run() {
    // Declared before the databases so that it is destroyed after them, when it removes the files.
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    {
        // Seeding has its own connection, closed before the measured one opens. Both need the same
        // key and schema.
        auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
        seed(*db);
        await(db->close());
    }
    auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
    const qint64 now = QDateTime(QDate(2026, 3, 11), QTime(10, 0)).toMSecsSinceEpoch();
    Plant plant;
    {
        // ISO dates sort as text in date order, so BETWEEN picks the seven days. Within a day the
        // order follows the random client ids, not the columns, so successive taps can lie far
        // apart.
        const SqlRows rows =
            await(db->getAll("SELECT client_id, scheduled_date FROM deliveries WHERE scheduled_date BETWEEN"
                             " '2026-03-06' AND '2026-03-12' ORDER BY scheduled_date, client_id"));
        for (const auto& row : rows) {
            plant.cells << std::pair{row.value("client_id").toString(),
                                     QDate::fromString(row.value("scheduled_date").toString(), Qt::ISODate)};
        }
    }
    auto container = bench::plantContainer(*db, now, QSet<QString>{"core", "trucks", "manage"});
    auto window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    // The screen's constructor takes only its parent, so the container is attached to that window
    // first.
    ContainerAnchor::attach(window.get(), *container);
    auto* box = new QVBoxLayout(window.get());
    auto* screen = new TruckMatrixScreen(window.get());
    box->addWidget(screen);
    window->resize(1400, 900);
    window->show();
    // A value alone could still be the week from before the tap, so loading must have ended too.
    const auto settled = [&] {
        const AsyncValue<TruckWeek> week = container->read(truckWeekProvider);
        return week.hasValue() && !week.isLoading();
    };
    spinUntil(settled);

    QList<double> warm;
    double cold = 0;
    double coldStall = 0;
    double warmStall = 0;  // over the taps, not the scrolls between them
    test::StallMeter stalls;
    // One cold tap and 80 warm ones. With 40 cells a day they cover the first two days and one
    // cell of the third, none of them twice.
    const int taps = 81;
    for (int i = 0; i < taps && i < plant.cells.size(); ++i) {
        const auto& [client, day] = plant.cells[i];
        WeekCell* cell = screen->table()->cell(client, day);
        if (!cell) {
            // Only the columns in view are made: scrolled to the client's, as a user does, before the tap.
            const QList<Client>& clients = container->read(truckWeekProvider).value().clients();
            // The client's place in the loaded week is its column's place in the table.
            int index = 0;
            while (index < clients.size() && clients[index].id != client) ++index;
            QScrollBar* across = screen->table()->horizontalScrollBar();
            // The column's near edge: for index 3, one pixel, the day column and three client
            // columns. Adding half a column and taking off half the viewport centres it; the
            // scroll bar clamps values past either end.
            const int left = 1 + WeekTable::dayColumnWidth + index * WeekTable::clientColumnWidth;
            across->setValue(left + WeekTable::clientColumnWidth / 2 - screen->table()->viewport()->width() / 2);
            // The condition also assigns cell, which the code after the wait uses.
            spinUntil([&] { return (cell = screen->table()->cell(client, day)) != nullptr; });
            QCoreApplication::processEvents();
            stalls.restart();
        }
        TruckChipFace* face = cell->chip()->face();
        const QString truckId = cell->chip()->truck().id;
        QElapsedTimer timer;
        timer.start();
        tapOn(face);
        // Waits for both the reloaded week and the chip on screen to show the next status. The
        // cell is not looked up again, so the table must keep the same cell object through the
        // reload. A tap that never gets there is recorded at about 10,000 ms instead of hanging
        // the run.
        spinUntil([&] {
            if (!settled()) return false;
            return container->read(truckWeekProvider).value().cell(client, day).value(0).statusId == "s-loading" &&
                   cell->chip()->truck().statusId == "s-loading";
        });
        // Drawn as the event loop draws it: what changed, not the whole window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double ms = timer.nsecsElapsed() / 1e6;
        // Restarting the meter here keeps the cold tap's stall out of the warm figure.
        if (i == 0) {
            cold = ms;
            coldStall = stalls.longestMs();
            stalls.restart();
        } else {
            warm << ms;
            // Folding in the longest stall after each tap means the restart after a later scroll
            // loses nothing.
            warmStall = std::max(warmStall, stalls.longestMs());
        }
        Q_UNUSED(truckId);
    }
    std::printf("truck tap to redrawn week: 40 clients, 120 plans, 20000 trucks (2000 in the load range)\n");
    std::printf("  cold (first tap after opening): %.1f ms\n", cold);
    // max_element is dereferenced, so at least two cells must have been tapped.
    std::printf("  warm over %lld taps: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", static_cast<long long>(warm.size()),
                percentile(warm, 0.5), percentile(warm, 0.95), *std::max_element(warm.begin(), warm.end()));
    std::printf("  longest UI-thread stall: cold %.1f ms, warm %.1f ms (aim: under 50 ms)\n", coldStall, warmStall);
    // The cold tap is held to 100 ms as well, and a figure exactly at a limit fails.
    const bool ok = percentile(warm, 0.95) < 100 && cold < 100 && warmStall < 50;
    std::printf("  %s (p95 under 100 ms, no stall of 50 ms or more)\n", ok ? "ok" : "TOO SLOW");
    // The widgets use the container and the container uses the database, so they go in that order,
    // before the database closes.
    window.reset();
    container.reset();
    await(db->close());
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, tarvesk::run); }
