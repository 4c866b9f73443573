// The statement of one client's monthly plan at 1x, 10x and 100x (120 trucks over 12 months, 1,200 over
// 40, 12,000 over 120), on an encrypted database, shown by a user who sees prices: the statement first
// shown (to its first truck drawn), scrolled to the end (to the oldest period's last truck shown), and
// one truck at the end weighed anew in the database (to its new weight shown, the scroll kept); beside
// each the longest the UI thread went without running its event loop, and the truck rows made.
// Aims: first shown under 300 ms, no stall over 50 ms, each step at 100x within twice the 1x one.
// "--most=N": the trucks at 100x (a hundredth of it at 1x).

#include "base/features/trucks/plan_statement_screen.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "bench/plant_container.h"
#include "bench/timed_step.h"
#include "bench/truck_bench_seed.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tarvesk {
namespace {

using bench::insert;
using bench::scrollerOf;
using bench::Step;
using bench::textInView;
using bench::timeStep;
using bench::uuid;

const QDate kToday(2026, 3, 11);

// A label with this text shown, in the list's view or not.
bool textShown(QWidget* screen, const QString& text) {
    const QList<QLabel*> labels = screen->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel* label) { return label->isVisible() && label->text() == text; });
}


// What a truck's line shows under its day: its weight and plate.
QString lineText(int weight, int truck) { return QString::fromUtf8("%1 طن · ن %2").arg(weight).arg(truck); }

// One client with a monthly trucks plan; `trucks` weighed trucks over the `months` up to this one, the
// oldest first, a fifth of this month's still open. Yields the id of the last truck of the oldest month.
QString seed(SyncDatabase& db, int trucks, int months) {
    bench::seedStatuses(db);
    const QDate first = QDate(kToday.year(), kToday.month(), 1).addMonths(-(months - 1));
    const QStringList clients = bench::seedClients(db, 1, {{"trucks", 600}}, first.toString(Qt::ISODate));
    const int perMonth = std::max(1, trucks / months);
    QList<QVariantList> rows;
    QList<QVariantList> prices;
    QString lastOfOldest;
    qint64 created = 1'700'000'000'000;
    for (int t = 0; t < trucks; ++t) {
        const int month = std::min(months - 1, t / perMonth);
        const int inMonth = t - month * perMonth;
        const QDate start = first.addMonths(month);
        const QDate day = start.addDays(std::min(start.daysInMonth() - 1, inMonth * start.daysInMonth() / perMonth));
        const bool open = month == months - 1 && inMonth % 5 == 0;
        const QString id = uuid();
        if (month == 0) lastOfOldest = id;
        rows << QVariantList{id, clients.first(), day.toString(Qt::ISODate), open ? "s-new" : "s-done", 30,
                             QString::fromUtf8("ن %1").arg(t + 1), ++created};
        if (t % 7 == 0) prices << QVariantList{id, 1200, 1};
    }
    insert(db,
           "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons,"
           " truck_plate, driver_name, notes, created_at) VALUES (?, ?, ?, ?, 0, ?, ?, '', '', ?)",
           rows);
    insert(db, "INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, ?, ?)", prices);
    return lastOfOldest;
}

struct Figures {
    Step first, toEnd, update;
    bool keptScroll = false;
    int linesMade = 0;
};

bool runOne(int trucks, int months, Figures& out) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.sqlite");
    QString last;
    {
        auto db = test::await(SyncDatabase::open(path, "bench-key", sessionSchema()));
        last = seed(*db, trucks, months);
        test::await(db->close());
    }
    auto db = test::await(SyncDatabase::open(path, "bench-key", sessionSchema()));
    const qint64 now = QDateTime(kToday, QTime(10, 0)).toMSecsSinceEpoch();
    const std::unique_ptr<ProviderContainer> session =
        bench::plantContainer(*db, now, QSet<QString>{"core", "trucks", "manage"},
                              {canSeePricesProvider.overrideWithValue(true)});
    ProviderContainer& container = *session;
    const QList<ClientPlan> plans = test::await(container.future(clientPlansProvider));
    const QList<Client> clients = test::await(container.future(clientsProvider));
    if (plans.isEmpty() || clients.isEmpty()) return false;
    // The book is read before the screen opens, as the clients screen has it when its plan is tapped.
    test::await(container.future(planBookProvider));

    QWidget window;
    QVBoxLayout* box = bench::showScreenWindow(window, container);

    const int lastNumber = trucks / months;  // the oldest month's trucks, numbered from 1
    const QString firstLine = lineText(30, (months - 1) * lastNumber + 1);  // this month's first
    PlanStatementScreen* screen = nullptr;
    out.first = timeStep(
        &window,
        [&] {
            screen = new PlanStatementScreen(clients.first(), plans.first(), &window);
            box->addWidget(screen);
            screen->show();
        },
        [&] { return textInView(screen, firstLine); });
    test::spin(200);
    QAbstractScrollArea* area = scrollerOf(screen);
    if (!area || !textInView(screen, firstLine)) {
        std::fprintf(stderr, "the first truck did not show\n");
        return false;
    }
    QScrollBar* bar = area->verticalScrollBar();
    const QString lastLine = lineText(30, lastNumber);
    out.toEnd = timeStep(
        &window, [&] { bar->setValue(bar->maximum()); }, [&] { return textInView(screen, lastLine); });
    test::spin(200);
    if (!textInView(screen, lastLine)) {
        std::fprintf(stderr, "the last truck did not show\n");
        return false;
    }
    const int before = bar->value();
    const QString weighed = lineText(31, lastNumber);
    out.update = timeStep(
        &window,
        [&] {
            insert(*db, "UPDATE deliveries SET weight_tons = 31 WHERE id = ?", {{last}});
        },
        [&] { return textShown(screen, weighed); });
    test::spin(100);
    // Kept: the list did not move and the truck is where it was, in view.
    out.keptScroll = bar->value() == before && textInView(screen, weighed);
    out.linesMade = 0;
    for (const QWidget* line : screen->findChildren<QWidget*>(QStringLiteral("StatementLine"))) {
        out.linesMade += line->isVisible() ? 1 : 0;
    }
    const bool shown = textShown(screen, weighed);
    delete screen;
    test::spin(50);
    return shown;
}

int run() {
    int most = 12000;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QStringLiteral("--most="))) most = argument.mid(7).toInt();
    }
    std::printf("plan statement, first shown, scrolled to the end, its last truck weighed anew (times and longest "
                "stalls in ms)\n");
    std::printf("  %7s %6s %8s %7s %8s %7s %8s %7s %6s %6s\n", "trucks", "months", "first", "stall", "to end",
                "stall", "update", "stall", "kept", "made");
    const int sizes[][2] = {{most / 100, 12}, {most / 10, 40}, {most, 120}};
    QList<Figures> all;
    for (const auto& size : sizes) {
        Figures f;
        if (!runOne(size[0], size[1], f)) {
            std::fprintf(stderr, "the statement of %d trucks did not show its last truck\n", size[0]);
            return 1;
        }
        std::printf("  %7d %6d %8.1f %7.1f %8.1f %7.1f %8.1f %7.1f %6s %6d\n", size[0], size[1], f.first.ms,
                    f.first.stall, f.toEnd.ms, f.toEnd.stall, f.update.ms, f.update.stall, f.keptScroll ? "yes" : "NO",
                    f.linesMade);
        all << f;
    }
    const Figures& small = all.first();
    const Figures& big = all.last();
    const double stall = std::max({big.first.stall, big.toEnd.stall, big.update.stall});
    const auto flat = [](const Step& a, const Step& b) { return b.ms <= 2 * std::max(a.ms, 20.0); };
    const bool good = big.first.ms < 300 && stall < 50 && flat(small.first, big.first) && flat(small.toEnd, big.toEnd) &&
                      big.keptScroll;
    std::printf("  at %d trucks: first shown %.0f ms (aim < 300), longest stall %.1f ms (aim < 50), first shown "
                "%.1fx and to the end %.1fx the 1x ones (aim flat, <= 2x), scroll kept: %s: %s\n",
                most, big.first.ms, stall, big.first.ms / std::max(1.0, small.first.ms),
                big.toEnd.ms / std::max(1.0, small.toEnd.ms), big.keptScroll ? "yes" : "no",
                good ? "ok" : "TOO SLOW");
    return good ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
