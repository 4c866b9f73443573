// The manager's dashboard at the demo plant (10 cookers x 60 sessions a day x 60 days, 30 clients x 40 trucks
// a day x 150 days) and at a plant ten times its size (100 cookers, 300 clients, 400 trucks a day), on an
// encrypted database: the first fill of every card from the screen's construction, then from one status
// change of a truck to every month card repainted (the first change cold, the 30 after it warm), with
// the longest time the UI thread went without serving its event loop. Aims: first fill under 1 s at
// the demo plant and under 3 s at ten times; at ten times a change repainted within 300 ms (p95) and no
// stall over 50 ms.
// It counts the supply card's rows made: client rows, and with the details open plan bars and truck lines.
//   --plants=demo,10x    the sizes to run
//   --keep=DIR           seeds each size's file once into DIR and runs on a copy of it afterwards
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
#include "bench/plant_container.h"
#include "bench/session_rows.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tarvesk {
namespace {

// The defaults are the demo plant. sessionsPerDay counts the sessions of one cooker, while
// trucksPerDay is for the whole plant, so the demo gets 10 x 60 x 60 = 36,000 sessions and 40 x
// 150 = 6,000 trucks.
struct Plant {
    QString name;
    int cookers = 10;
    int sessionsPerDay = 60;
    int sessionDays = 60;
    int clients = 30;
    int trucksPerDay = 40;
    int truckDays = 150;
};

// The name does more than label the output: --plants picks by it, the kept file is called after
// it, and run() chooses the aims by comparing with it.
const Plant kDemo{.name = QStringLiteral("demo")};
// Ten times the rows comes from more cookers, clients and trucks a day; the sessions per cooker
// and the number of days stay at the defaults, giving 360,000 sessions and 60,000 trucks.
const Plant kTenTimes{.name = QStringLiteral("10x"), .cookers = 100, .clients = 300, .trucksPerDay = 400};

// The warm changes only. The loop in runOne makes one more, the cold one, which is why its query
// takes 31 trucks.
constexpr int kChanges = 30;
constexpr double kDemoFillAimMs = 1000;
constexpr double kTenTimesFillAimMs = 3000;
constexpr double kChangeAimMs = 300;
constexpr double kStallAimMs = 50;

// A fixed day, so that the seeded dates, the container's time and the query for open trucks agree
// whenever the benchmark is run. A kept file also depends on it.
const QDate kToday(2026, 3, 25);

using test::await;

// The condition is tested before the clock, so one that already holds succeeds without a turn of
// the loop. Given a condition that is never true, it serves as a plain wait that keeps the event
// loop running.
bool spinUntil(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The parameters are taken by value because the coroutine is suspended at each insert and must own
// what it reads afterwards.
QCoro::Task<void> fillTrucks(AppDatabase tx, QStringList clients, Plant plant) {
    // The constant seed gives the same statuses and weights in each seeding, so runs can be
    // compared.
    std::mt19937 random(11);
    const QStringList statuses{"s-new", "s-loading", "s-done", "s-done", "s-done", "s-cancel"};
    qint64 created = 1'700'000'000'000;
    // Ten days are shifted past the start so that the plan reaches into the future: 150 days run
    // from 140 days before kToday (2025-11-05) to 9 days after it (2026-04-03).
    const QDate first = kToday.addDays(-plant.truckDays + 10);
    for (int d = 0; d < plant.truckDays; ++d) {
        const QDate day = first.addDays(d);
        const QString iso = day.toString(Qt::ISODate);
        for (int t = 0; t < plant.trucksPerDay; ++t) {
            // Trucks go round the clients in turn. With 40 trucks and 30 clients, the first ten
            // clients get two trucks a day and the others one.
            const QString& client = clients[t % plant.clients];
            // Future trucks are all still new. Up to today, "s-done" stands three times among the
            // six entries, so about half are done, a third are open (new or loading) and a sixth
            // are cancelled.
            const QString status = day > kToday ? QStringLiteral("s-new") : statuses[random() % statuses.size()];
            // Only done trucks have a weight, a whole number of tons from 6 to 11; the others hold
            // null. The change measured in runOne relies on this, as it gives an open truck its
            // first weight.
            const QVariant weight = status == "s-done" ? QVariant(6.0 + random() % 6) : QVariant();
            const QVariantList row{QStringLiteral("t-%1-%2").arg(iso).arg(t), client, iso, status, weight, ++created};
            co_await tx.execute(QStringLiteral("INSERT INTO deliveries (id, client_id, scheduled_date, status_id,"
                                               " status_changed_at, weight_tons, truck_plate, driver_name, notes,"
                                               " created_at) VALUES (?, ?, ?, ?, 0, ?, '', '', '', ?)"),
                                row);
        }
    }
}

QCoro::Task<void> fillReference(AppDatabase tx, QStringList clients, Plant plant) {
    // These ids are written out again in fillTrucks and in the queries of runOne, so a renamed
    // status has to change in all three places.
    co_await tx.execute(QStringLiteral(
        "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active)"
        " VALUES ('s-new', 'جديد', '#90CAF9', 1, 1, 0, 0, 1), ('s-loading', 'جاري التحميل', '#FFB74D', 2, 0, 0, 0, 1),"
        " ('s-done', 'تم', '#66BB6A', 3, 0, 1, 0, 1), ('s-cancel', 'ملغي', '#BDBDBD', 4, 0, 0, 1, 1)"));
    for (int c = 0; c < clients.size(); ++c) {
        const QVariantList client{clients[c], QStringLiteral("عميل %1").arg(c + 1), c};
        co_await tx.execute(QStringLiteral("INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)"),
                            client);
        // Targets differ by client, from 1200 trucks a month upwards, and the period runs from
        // 2025 to the end of 9999, so each plan covers the month shown.
        const QVariantList plan{clients[c] + "-plan", clients[c], 1200 + c};
        co_await tx.execute(
            QStringLiteral("INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date,"
                           " auto_renew) VALUES (?, ?, 'trucks', ?, 'monthly', '2025-01-01', '9999-12-31', 1)"),
            plan);
        // The price row takes the plan's own id, which is what ties the two together here.
        const QVariantList price{clients[c] + "-plan", 1400.0 + c};
        co_await tx.execute(QStringLiteral("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES (?, ?, 1)"),
                            price);
    }
    for (int m = 0; m < plant.cookers; ++m) {
        const QVariantList machine{QStringLiteral("machine-%1").arg(m), QStringLiteral("K%1").arg(m + 1),
                                   QStringLiteral("كوكر %1").arg(m + 1), m};
        co_await tx.execute(
            QStringLiteral("INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES (?, ?, ?, ?, 1)"),
            machine);
    }
}

// Clients, plans and machines are committed first, then the trucks that name those clients, then
// the sessions, one transaction for each day so that no single one holds the whole plant.
void seed(SyncDatabase& db, const Plant& plant) {
    QStringList clients;
    for (int c = 0; c < plant.clients; ++c) clients << QStringLiteral("client-%1").arg(c);
    AppDatabase app(db);
    const auto reference = [clients, plant](AppDatabase& tx) { return fillReference(tx, clients, plant); };
    await(app.transaction(reference));
    const auto trucks = [clients, plant](AppDatabase& tx) { return fillTrucks(tx, clients, plant); };
    await(app.transaction(trucks));
    const bench::SessionDay shape{
        .machines = plant.cookers, .sessionsPerMachine = plant.sessionsPerDay, .pausesPerPhase = 0};
    // Runs from the oldest day to today: with 60 days, d goes from 59 (2026-01-25) down to 0
    // (kToday).
    for (int d = plant.sessionDays - 1; d >= 0; --d) {
        const QDate day = kToday.addDays(-d);
        const auto fill = [day, shape](AppDatabase& tx) { return bench::fillSessionDay(tx, day, shape); };
        await(app.transaction(fill));
    }
}

// The plant's seeded file at path: seeded anew, or copied from the kept one (seeded there first).
void prepare(const Plant& plant, const QString& path, const QString& keepDir) {
    // A kept file is recognised by the plant's name alone. After a change to the plant's numbers,
    // the seeding or the schema, delete it, or the old rows will be measured again.
    const QString kept = keepDir.isEmpty() ? QString() : QDir(keepDir).filePath(plant.name + ".sqlite");
    if (!kept.isEmpty() && QFile::exists(kept)) {
        // The run gets a copy because it changes trucks; working on the kept file itself would use
        // up its open trucks from one run to the next. QFile::copy does not overwrite, so path
        // must not exist yet.
        QFile::copy(kept, path);
        return;
    }
    QElapsedTimer seeding;
    seeding.start();
    {
        // The key must match the one runOne opens with, for the fresh file and for a kept copy
        // alike.
        auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
        seed(*db, plant);
        // Closed before the copy below is taken, so that the file is copied with no connection
        // still writing to it.
        await(db->close());
    }
    std::printf("  %s seeded in %.1f s\n", qPrintable(plant.name), seeding.elapsed() / 1000.0);
    if (!kept.isEmpty()) {
        QDir().mkpath(keepDir);
        QFile::copy(path, kept);
    }
}

// Times are in milliseconds. The cold change is held apart from the warm list so that it doesn't
// weigh on the percentiles.
struct Figures {
    double fillMs = 0;
    double fillStall = 0;
    double fillBusy = 0;
    double cold = 0;
    double coldStall = 0;
    QList<double> warm;
    // This and warmBusy are separate maxima over the warm changes, so the two may come from
    // different changes.
    double warmStall = 0;
    double warmBusy = 0;
    // The supply card's rows made, and how many the month has.
    qsizetype clientRows = 0;
    qsizetype clients = 0;
    qsizetype planBars = 0;
    qsizetype plans = 0;
    qsizetype truckLines = 0;
    qsizetype todayTomorrow = 0;
};

using bench::percentile;

// Measures one plant in a fixed order: open, first fill, status changes, then the row counts.
// Returns false when the cards never fill or when no warm change was made, since the percentiles
// need at least one time.
bool runOne(const Plant& plant, const QString& keepDir, Figures& out) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    prepare(plant, path, keepDir);

    auto db = await(SyncDatabase::open(path, "bench-key", sessionSchema()));
    // The container gets noon of kToday in local time, the day the rows were seeded around.
    auto container = bench::plantContainer(
        *db, QDateTime(kToday, QTime(12, 0)).toMSecsSinceEpoch(),
        QSet<QString>{"core", "dashboard", "trucks", "operations", "review", "export", "manage"});
    // Set before the screen exists, so that its first fill is already for the month and no other
    // range is loaded first.
    container->read(statsRangeProvider.notifier())->set(StatsRange::month);

    // From the screen's construction, which counts as UI-thread time, to every card filled and drawn.
    test::StallMeter fillStalls;
    QElapsedTimer opening;
    opening.start();
    auto window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    auto* box = new QVBoxLayout(window.get());
    auto* screen = new DashboardScreen(*container, DashboardScreen::BarActions(), window.get());
    box->addWidget(screen);
    window->resize(1400, 1000);
    window->show();
    // A provider that holds a value but is loading again does not count as filled.
    const auto filled = [&](const auto& provider) {
        const auto value = container->read(provider);
        return value.hasValue() && !value.isLoading();
    };
    const auto allFilled = [&] {
        return filled(targetBookProvider) && filled(truckStatsProvider(StatsRange::month)) &&
               filled(truckStatsProvider(StatsRange::today)) && filled(cookerStatsProvider(StatsRange::month)) &&
               filled(cookerInsightsProvider(StatsRange::month));
    };
    // Five minutes, far above the aims, so that a slow fill is still measured and reported instead
    // of being cut off.
    if (!spinUntil(allFilled, 300'000)) {
        std::printf("the cards never filled\n");
        return false;
    }
    // repaint() draws at once, where update() would only queue it, so the drawing falls inside
    // fillMs.
    window->repaint();
    out.fillMs = opening.nsecsElapsed() / 1e6;
    // The loop gets a turn after the time is taken, so that the gap holding the repaint has ended
    // before the stall is read, without that turn counting in fillMs.
    QCoreApplication::processEvents();
    out.fillStall = fillStalls.longestMs();
    out.fillBusy = fillStalls.longestBusyMs();
    fillStalls.stop();
    spinUntil([] { return false; }, 500);  // the rows built over the next turns

    // Open trucks of this month, each moved to the final status with a weight.
    const SqlRows open = await(db->getAll(
        "SELECT id FROM deliveries WHERE status_id IN ('s-new', 's-loading') AND scheduled_date BETWEEN ? AND ?"
        " ORDER BY id LIMIT 31",
        {kToday.addDays(-20).toString(Qt::ISODate), kToday.toString(Qt::ISODate)}));
    // The query covers 2026-03-05 to 2026-03-25, all within the month shown, so each change alters
    // the month's figures. The first pass is the cold change, the next 30 are warm.
    for (qsizetype i = 0; i < open.size() && i <= kChanges; ++i) {
        const QString id = open[i].value("id").toString();
        // Read before the update: the truck had no weight, so the rise of this total is the sign
        // that the change has reached the statistics.
        const double tonsBefore = container->read(truckStatsProvider(StatsRange::month)).value().tonsLoaded();
        test::StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        await(db->execute("UPDATE deliveries SET status_id = 's-done', weight_tons = 10 WHERE id = ?", {id}));
        // Both tests are needed. Right after the update the cards may still hold their old values
        // and look filled, and the tons may rise while another card is still loading. A wait that
        // runs out is recorded with its full length.
        spinUntil([&] {
            if (!allFilled()) return false;
            return container->read(truckStatsProvider(StatsRange::month)).value().tonsLoaded() > tonsBefore;
        });
        window->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        // As after the first fill, the loop must turn once more before the meter stops, or the gap
        // around the repaint could be missed.
        QCoreApplication::processEvents();
        stalls.stop();
        if (i == 0) {
            out.cold = ms;
            out.coldStall = stalls.longestMs();
        } else {
            out.warm << ms;
            out.warmStall = std::max(out.warmStall, stalls.longestMs());
            out.warmBusy = std::max(out.warmBusy, stalls.longestBusyMs());
        }
    }
    const auto made = [&](const char* name) { return screen->findChildren<QWidget*>(QString::fromLatin1(name)).size(); };
    const TruckStats stats = container->read(truckStatsProvider(StatsRange::month)).value();
    // Counted before the details are opened, so that these are the client rows the screen makes by
    // itself.
    out.clientRows = made("ClientRow");
    out.clients = stats.clients.size();
    out.plans = stats.plans.size();
    out.todayTomorrow = stats.todayTomorrow.size();
    // Hidden toggles are passed over, as a user could not press them. The list is complete before
    // the first click, so widgets made by a click don't disturb the loop.
    for (QPushButton* toggle : screen->findChildren<QPushButton*>(QStringLiteral("DetailsToggle"))) {
        if (toggle->isVisibleTo(screen)) toggle->click();
    }
    spinUntil([] { return false; }, 500);  // past the details' opening
    out.planBars = made("PlanBar");
    out.truckLines = made("TruckLine");

    // Taken down from the user inwards: the screen refers to the container, and the container to
    // the database, which is closed last.
    window.reset();
    container.reset();
    await(db->close());
    return !out.warm.isEmpty();
}

const char* verdict(bool met) { return met ? "ok" : "NOT MET"; }

// "--name=value" among the program's arguments, or the fallback.
QString argument(const QString& name, const QString& fallback) {
    // The "=" belongs to the prefix, so "--keep" alone does not match. The first match wins, and
    // "--keep=" gives an empty string, the same as no kept folder.
    const QString prefix = QStringLiteral("--") + name + u'=';
    for (const QString& given : QCoreApplication::arguments()) {
        if (given.startsWith(prefix)) return given.mid(prefix.size());
    }
    return fallback;
}

int run() {
    QList<Plant> plants;
    // Plants run in the order given, and a name that matches neither size is passed over.
    for (const QString& size : argument(QStringLiteral("plants"), QStringLiteral("demo,10x")).split(u',')) {
        if (size == kDemo.name) plants << kDemo;
        if (size == kTenTimes.name) plants << kTenTimes;
    }
    const QString keepDir = argument(QStringLiteral("keep"), QString());
    std::printf("the dashboard on the month range, encrypted; times in ms, stalls with the UI thread's own CPU in the"
                " gap in brackets\n");
    bool allMet = true;
    QStringList closing;
    for (const Plant& plant : plants) {
        Figures f;
        // A plant that can't be measured ends the program at once with code 1, before any verdict
        // is printed.
        if (!runOne(plant, keepDir, f)) return 1;
        const double fillAim = plant.name == kDemo.name ? kDemoFillAimMs : kTenTimesFillAimMs;
        const double p95 = percentile(f.warm, 0.95);
        std::printf("  %s: %d cookers x %d sessions/day x %d days, %d clients x %d trucks/day x %d days\n",
                    qPrintable(plant.name), plant.cookers, plant.sessionsPerDay, plant.sessionDays, plant.clients,
                    plant.trucksPerDay, plant.truckDays);
        std::printf("    first fill of every card: %.0f ms (aim < %.0f ms: %s), longest stall %.1f (%.1f)\n", f.fillMs,
                    fillAim, verdict(f.fillMs < fillAim), f.fillStall, f.fillBusy);
        // With 30 warm times the cold one would pull the upper percentiles up, so it is printed by
        // itself. The percentile at 1.0 is the slowest warm change.
        std::printf("    status change to repainted: cold %.1f ms (stall %.1f); warm over %lld: p50 %.1f, p95 %.1f"
                    " (aim < %.0f: %s), max %.1f\n",
                    f.cold, f.coldStall, static_cast<long long>(f.warm.size()), percentile(f.warm, 0.5), p95,
                    kChangeAimMs, verdict(p95 < kChangeAimMs), percentile(f.warm, 1.0));
        std::printf("    longest UI stall during the warm changes: %.1f (%.1f) (aim < %.0f ms: %s)\n", f.warmStall,
                    f.warmBusy, kStallAimMs, verdict(f.warmStall < kStallAimMs));
        std::printf("    supply rows made: %lld client rows of %lld clients; details open: %lld plan bars of %lld,"
                    " %lld truck lines of %lld\n",
                    static_cast<long long>(f.clientRows), static_cast<long long>(f.clients),
                    static_cast<long long>(f.planBars), static_cast<long long>(f.plans),
                    static_cast<long long>(f.truckLines), static_cast<long long>(f.todayTomorrow));
        // The demo plant is judged by its fill alone; its change times and stalls are printed with
        // a verdict but leave the exit code as it is.
        bool met = f.fillMs < fillAim;
        // The change aims are the large plant's.
        if (plant.name != kDemo.name) met = met && p95 < kChangeAimMs && f.warmStall < kStallAimMs;
        allMet = allMet && met;
        closing << QStringLiteral("%1 fill %2 ms").arg(plant.name).arg(f.fillMs, 0, 'f', 0);
        if (plant.name != kDemo.name) {
            closing << QStringLiteral("%1 change p95 %2 ms, stall %3 ms")
                           .arg(plant.name)
                           .arg(p95, 0, 'f', 1)
                           .arg(f.warmStall, 0, 'f', 1);
        }
    }
    // The last line repeats the deciding figures of all plants run, and the exit code follows the
    // same verdict, so a script can rely on either.
    std::printf("  %s: %s\n", qPrintable(closing.join(QStringLiteral("; "))), verdict(allMet));
    return allMet ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, tarvesk::run); }
