// From the click on "بدء تشغيلة" on one of 20 machine cards to the running card shown, with 90 days of
// 240 finished sessions each (5 phases, 1 pause per phase) in the encrypted synced database. The first
// click after the database was opened is reported apart (cold); the budget is a median under 100 ms and
// a 95th percentile under 150 ms.

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/features/stopwatch/cooker_card.h"
#include "base/features/stopwatch/stopwatch_screen.h"
#include "base/features/widgets/install_theme.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/shrink_to_fit_label.h"
#include "base/providers/sessions/session_providers.h"
#include "bench/session_rows.h"
#include "tests/support/session_world.h"

#include <benchmark/benchmark.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarvesk {
namespace {

// Measures a click on a start button in a live but offscreen screen, up to the moment the same
// card shows its running state. startOnCard fills a database, closes it, opens it again under a
// StopwatchScreen and clicks the cards in turn, ending the started sessions between clicks. The
// times land in the two variables below, which outlive the benchmark so that main can work out the
// percentiles after the run.
constexpr int kMachines = 20;
constexpr int kDays = 90;
const QDate kFirstDay(2025, 1, 1);

std::vector<double> warm;
// Below zero means no click was timed yet; the first one replaces it and all later ones go to
// warm.
double cold = -1;

// A hidden button of the same name does not count. Null means none is visible at the moment, which
// the caller polls on.
QAbstractButton* visibleButton(QWidget* card, const QString& name) {
    for (QAbstractButton* b : card->findChildren<QAbstractButton*>(name)) {
        if (b->isVisible()) return b;
    }
    return nullptr;
}

// A card counts as running as soon as a label named Reading is visible in it.
bool running(QWidget* card) {
    for (ShrinkToFitLabel* reading : card->findChildren<ShrinkToFitLabel*>(QStringLiteral("Reading"))) {
        if (reading->isVisible()) return true;
    }
    return false;
}

void startOnCard(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        // Lives only in this block, so the filling world is destroyed before the measured one
        // opens the same file.
        test::SessionWorld filling(file);
        for (int m = 0; m < kMachines; ++m) {
            filling.addMachine(QStringLiteral("machine-%1").arg(m), QStringLiteral("K%1").arg(m),
                               QStringLiteral(u"كوكر %1").arg(m + 1), m);
        }
        for (int d = 0; d < kDays; ++d) {
            const AppDatabase db = filling.db();
            // One transaction per day of 20 x 12 = 240 sessions, which makes 21,600 over the 90
            // days.
            test::await(db.transaction([d](AppDatabase& tx) {
                return bench::fillSessionDay(tx, kFirstDay.addDays(d), {kMachines, 12, 1});
            }));
        }
        filling.exec(QStringLiteral("INSERT INTO local_state (id, value) VALUES ('notifications_asked', '1')"));
    }
    // Opened afresh, as a session opens it: nothing of it is cached yet.
    test::SessionWorld world(file);
    // advance takes a difference, hence the subtraction. The filled days run from 1 January to 31
    // March 2025, so the clock is set to 09:00 on 1 April, the first day without sessions.
    world.advance(QDateTime(kFirstDay.addDays(kDays), QTime(9, 0)).toMSecsSinceEpoch() - world.now());

    QWidget host;
    host.setLayoutDirection(Qt::RightToLeft);
    new MessageBarHost(&host);
    auto* layout = new QVBoxLayout(&host);
    auto* screen = new StopwatchScreen(world.container(), {}, &host);
    layout->addWidget(new PageStack(screen, &host));
    host.resize(1400, 1000);
    host.show();
    // Waits for all 20 cards, so that the screen's first loading is not part of the first click.
    if (!test::spinUntil([&] { return screen->cards().size() == kMachines; })) {
        state.SkipWithError("the cards did not show");
        return;
    }
    const auto sessions = world.container().read(runningSessionsProvider.notifier());

    int next = 0;
    for (auto _ : state) {
        CookerCard* card = screen->cards().at(next++ % kMachines);
        QAbstractButton* start = nullptr;
        // The lambda also stores the button it finds. A card used in an earlier round may still be
        // changing back after its session ended, and that wait stays outside the clock.
        if (!test::spinUntil([&] { return (start = visibleButton(card, QStringLiteral("StartButton"))) != nullptr; })) {
            state.SkipWithError("a card stayed busy");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        start->click();
        // Runs the event loop until the card has changed, so the time covers the click's handler
        // and whatever follows it on later turns.
        if (!test::spinUntil([&] { return running(card); })) {
            state.SkipWithError("the running card did not show");
            break;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        if (cold < 0) {
            cold = ms;
        } else {
            warm.push_back(ms);
        }
        // Not measured: the machine is freed again for a later round.
        world.advance(60'000);
        // Each end is awaited, so the next click starts with no session from this one still
        // running.
        for (const CookSession& s : test::await(world.container().future(runningSessionsProvider))) {
            test::await(sessions->end(s.id));
        }
    }
}

// The 61 clicks are one cold and 60 warm. Card 0 takes the cold one and comes up again at clicks
// 21, 41 and 61, so every card gets three warm clicks. The library's own average includes the cold
// click; the figures main prints do not.
BENCHMARK(startOnCard)
    ->Name("stopwatch_start_20_cards_90x240")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(61)
    ->UseManualTime();

// Interpolates between the two nearest sorted values; the list must not be empty and q lies from 0
// to 1. For 60 values and q = 0.95, x is 59 x 0.95 = 56.05, so the result lies a twentieth of the
// way from index 56 to index 57.
double percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double x = (values.size() - 1) * q;
    const auto lo = static_cast<size_t>(x);
    // Held at the last index, for q = 1 or a single value.
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (x - lo);
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when it is constructed; a
    // platform already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setLayoutDirection(Qt::RightToLeft);
    tarvesk::AppFonts::registerAll();
    tarvesk::installTheme(app, tarvesk::AppTheme::light());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Nothing warm was timed, after an early failure or a filter, and percentile needs at least
    // one value.
    if (tarvesk::warm.empty()) return 1;
    const double median = tarvesk::percentile(tarvesk::warm, 0.5);
    const double p95 = tarvesk::percentile(tarvesk::warm, 0.95);
    std::printf(
        "\nstart to running card, %zu warm clicks: median %.1f ms (budget 100: %s), p95 %.1f ms (budget 150: %s)\n",
        tarvesk::warm.size(), median, median < 100 ? "met" : "MISSED", p95, p95 < 150 ? "met" : "MISSED");
    std::printf("first click after opening (cold): %.1f ms\n", tarvesk::cold);
    // The budgets are only printed: a missed one does not change the exit code.
    return 0;
}
