// From one status change of a truck to every month card of the dashboard repainted, on an encrypted
// database of 10 cookers x 60 sessions a day x 60 days and 30 clients x 40 trucks a day x 150 days. Cold is
// the first change after the cards were first filled, warm the 30 changes after it. Prints p50 and p95
// and the longest time the UI thread went without serving its event loop. Aim: p95 under 300 ms, no
// stall over 50 ms.
#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/features/dashboard/dashboard_screen.h"
#include "base/features/widgets/install_theme.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sync/server_clock_provider.h"
#include "bench/session_rows.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <random>

#include <time.h>

namespace tarvesk {
namespace {

constexpr int kCookers = 10;
constexpr int kSessionsPerDay = 60;
constexpr int kSessionDays = 60;
constexpr int kClients = 30;
constexpr int kTrucksPerDay = 40;
constexpr int kTruckDays = 150;
constexpr int kChanges = 30;

const QDate kToday(2026, 3, 25);

template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The longest single turn of the UI thread's event loop while the benchmark waits on it: a handler that
// blocks shows as one long turn.
double longestTurnMs = 0;
// The most CPU time the UI thread spent in one turn: its own work, apart from waiting for a CPU on a busy
// machine.
double longestTurnCpuMs = 0;

double threadCpuMs() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
}

bool spinUntil(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Reading a provider may compute it on the spot, so the check counts as part of the turn.
        QElapsedTimer turn;
        turn.start();
        const double cpuAt = threadCpuMs();
        const bool finished = done();
        if (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurnMs = std::max(longestTurnMs, turn.nsecsElapsed() / 1e6);
        longestTurnCpuMs = std::max(longestTurnCpuMs, threadCpuMs() - cpuAt);
        if (finished) return true;
        if (timer.elapsed() > ms) return false;
    }
}

QCoro::Task<void> fillTrucks(AppDatabase tx, QStringList clients) {
    std::mt19937 random(11);
    const QStringList statuses{"s-new", "s-loading", "s-done", "s-done", "s-done", "s-cancel"};
    qint64 created = 1'700'000'000'000;
    const QDate first = kToday.addDays(-kTruckDays + 10);
    for (int d = 0; d < kTruckDays; ++d) {
        const QDate day = first.addDays(d);
        const QString iso = day.toString(Qt::ISODate);
        for (int t = 0; t < kTrucksPerDay; ++t) {
            const QString& client = clients[t % kClients];
            const QString status = day > kToday ? QStringLiteral("s-new") : statuses[random() % statuses.size()];
            const QVariant weight = status == "s-done" ? QVariant(6.0 + random() % 6) : QVariant();
            const QVariantList row{QStringLiteral("t-%1-%2").arg(iso).arg(t), client, iso, status, weight, ++created};
            co_await tx.execute(QStringLiteral("INSERT INTO deliveries (id, client_id, scheduled_date, status_id,"
                                               " status_changed_at, weight_tons, truck_plate, driver_name, notes,"
                                               " created_at) VALUES (?, ?, ?, ?, 0, ?, '', '', '', ?)"),
                                row);
        }
    }
}

QCoro::Task<void> fillReference(AppDatabase tx, QStringList clients) {
    co_await tx.execute(QStringLiteral(
        "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active)"
        " VALUES ('s-new', 'جديد', '#90CAF9', 1, 1, 0, 0, 1), ('s-loading', 'جاري التحميل', '#FFB74D', 2, 0, 0, 0, 1),"
        " ('s-done', 'تم', '#66BB6A', 3, 0, 1, 0, 1), ('s-cancel', 'ملغي', '#BDBDBD', 4, 0, 0, 1, 1)"));
    for (int c = 0; c < clients.size(); ++c) {
        const QVariantList client{clients[c], QStringLiteral("عميل %1").arg(c + 1), c};
        co_await tx.execute(QStringLiteral("INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)"),
                            client);
        const QVariantList plan{clients[c] + "-plan", clients[c], 1200 + c};
        co_await tx.execute(
            QStringLiteral("INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date,"
                           " auto_renew) VALUES (?, ?, 'trucks', ?, 'monthly', '2025-01-01', '9999-12-31', 1)"),
            plan);
        const QVariantList price{clients[c] + "-plan", 1400.0 + c};
        co_await tx.execute(QStringLiteral("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES (?, ?, 1)"),
                            price);
    }
    for (int m = 0; m < kCookers; ++m) {
        const QVariantList machine{QStringLiteral("machine-%1").arg(m), QStringLiteral("K%1").arg(m + 1),
                                   QStringLiteral("كوكر %1").arg(m + 1), m};
        co_await tx.execute(
            QStringLiteral("INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES (?, ?, ?, ?, 1)"),
            machine);
    }
}

void seed(SyncDatabase& db) {
    QStringList clients;
    for (int c = 0; c < kClients; ++c) clients << QStringLiteral("client-%1").arg(c);
    AppDatabase app(db);
    const auto reference = [clients](AppDatabase& tx) { return fillReference(tx, clients); };
    await(app.transaction(reference));
    const auto trucks = [clients](AppDatabase& tx) { return fillTrucks(tx, clients); };
    await(app.transaction(trucks));
    // 60 sessions a day on each cooker: six machines' worth of 100-minute runs side by side.
    const bench::SessionDay shape{.machines = kCookers, .sessionsPerMachine = kSessionsPerDay, .pausesPerPhase = 0};
    for (int d = kSessionDays - 1; d >= 0; --d) {
        const QDate day = kToday.addDays(-d);
        const auto fill = [day, shape](AppDatabase& tx) { return bench::fillSessionDay(tx, day, shape); };
        await(app.transaction(fill));
    }
}

using bench::percentile;

int run() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    QElapsedTimer seeding;
    seeding.start();
    {
        auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
        seed(*db);
        await(db->close());
    }
    std::printf("seeded in %.1f s\n", seeding.elapsed() / 1000.0);

    auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
    auto helper = std::make_shared<DatabaseHelper>(AppDatabase(*db), QList<LocalTable>{});
    const qint64 now = QDateTime(kToday, QTime(12, 0)).toMSecsSinceEpoch();
    auto clock = std::make_shared<ServerClock>([now] { return now; });
    auto container = std::make_unique<ProviderContainer>(
        QList<Override>{activeSyncProvider.overrideWithValue(db.get()),
                        databaseHelperProvider.overrideWithValue(helper), serverClockProvider.overrideWithValue(clock),
                        accessProvider.overrideWithValue(
                            QSet<QString>{"core", "dashboard", "trucks", "operations", "review", "export", "manage"})});
    container->read(statsRangeProvider.notifier())->set(StatsRange::month);

    QElapsedTimer opening;
    opening.start();
    longestTurnMs = 0;
    longestTurnCpuMs = 0;
    auto window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    auto* box = new QVBoxLayout(window.get());
    auto* screen = new DashboardScreen(*container, DashboardScreen::BarActions(), window.get());
    box->addWidget(screen);
    window->resize(1400, 1000);
    window->show();
    const auto filled = [&](const auto& provider) {
        const auto value = container->read(provider);
        return value.hasValue() && !value.isLoading();
    };
    const auto allFilled = [&] {
        return filled(targetBookProvider) && filled(truckStatsProvider(StatsRange::month)) &&
               filled(truckStatsProvider(StatsRange::today)) && filled(cookerStatsProvider(StatsRange::month)) &&
               filled(cookerInsightsProvider(StatsRange::month));
    };
    if (!spinUntil(allFilled, 300'000)) {
        std::printf("the cards never filled\n");
        return 1;
    }
    window->repaint();
    const double openMs = opening.nsecsElapsed() / 1e6;
    const double openStall = longestTurnMs;
    const double openCpu = longestTurnCpuMs;

    // Open trucks of this month, each moved to the final status with a weight.
    const SqlRows open = await(db->getAll(
        "SELECT id FROM deliveries WHERE status_id IN ('s-new', 's-loading') AND scheduled_date BETWEEN ? AND ?"
        " ORDER BY id LIMIT 31",
        {kToday.addDays(-20).toString(Qt::ISODate), kToday.toString(Qt::ISODate)}));
    QList<double> warm;
    double cold = 0;
    double longestStall = 0;
    double longestCpu = 0;
    double coldStall = 0;
    double coldCpu = 0;
    for (qsizetype i = 0; i < open.size() && i <= kChanges; ++i) {
        const QString id = open[i].value("id").toString();
        const double tonsBefore = container->read(truckStatsProvider(StatsRange::month)).value().tonsLoaded();
        longestTurnMs = 0;
        longestTurnCpuMs = 0;
        QElapsedTimer timer;
        timer.start();
        await(db->execute("UPDATE deliveries SET status_id = 's-done', weight_tons = 10 WHERE id = ?", {id}));
        spinUntil([&] {
            if (!allFilled()) return false;
            return container->read(truckStatsProvider(StatsRange::month)).value().tonsLoaded() > tonsBefore;
        });
        window->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (i == 0) {
            coldStall = longestTurnMs;
            coldCpu = longestTurnCpuMs;
        } else {
            longestStall = std::max(longestStall, longestTurnMs);
            longestCpu = std::max(longestCpu, longestTurnCpuMs);
        }
        if (i == 0) {
            cold = ms;
        } else {
            warm << ms;
        }
    }
    std::printf(
        "status change to repainted month dashboard: %d cookers x %d sessions/day x %d days, %d clients x %d"
        " trucks/day x %d days, encrypted\n",
        kCookers, kSessionsPerDay, kSessionDays, kClients, kTrucksPerDay, kTruckDays);
    // Opening computes the cards' statistics inside the screen's construction, all on the UI thread.
    std::printf("  first fill of every card: %.0f ms (of it waiting on the event loop: longest turn %.1f ms, its CPU at"
                " most %.1f ms)\n",
                openMs, openStall, openCpu);
    std::printf("  cold (first change): %.1f ms (longest stall %.1f ms, the UI thread's CPU in one turn at most %.1f ms)\n",
                cold, coldStall, coldCpu);
    std::printf("  warm over %lld changes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                static_cast<long long>(warm.size()), percentile(warm, 0.5), percentile(warm, 0.95),
                *std::max_element(warm.begin(), warm.end()));
    std::printf("  longest UI-thread stall during the warm changes: %.1f ms (its CPU in one turn at most %.1f ms)\n",
                longestStall, longestCpu);
    const bool ok = percentile(warm, 0.95) < 300 && longestStall <= 50;
    std::printf("  %s (p95 under 300 ms, no stall over 50 ms)\n", ok ? "ok" : "TOO SLOW");
    window.reset();
    container.reset();
    await(db->close());
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, tarvesk::run); }
