// Loading one production day of cook sessions from the encrypted synced database into records: 20
// machines with 12 sessions each, 5 phases per session and 2 pauses per phase (240 sessions, 1,200
// phases, 2,400 pauses), among a week of such days. The budget is 5 ms per load.

#include "base/data/database/app_database.h"
#include "base/data/database/sessions_dao.h"
#include "schema/synced_schema.h"
#include "base/data/sync/sync_database.h"
#include "bench/session_rows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tarvesk {
namespace {

constexpr int kMachines = 20;
constexpr int kSessionsPerMachine = 12;
constexpr int kPhasesPerSession = bench::kPhasesPerSession;
constexpr int kPausesPerPhase = 2;
constexpr int kDays = 7;
const QDate kFirstDay(2025, 3, 1);
const QDate kMeasuredDay = kFirstDay.addDays(3);

void loadProductionDay(benchmark::State& state) {
    QTemporaryDir dir;
    std::unique_ptr<SyncDatabase> synced = QCoro::waitFor(SyncDatabase::open(
        dir.filePath(QStringLiteral("sessions.sqlite")), QStringLiteral("bench key"), sessionSchema()));
    const AppDatabase db(*synced);
    for (int d = 0; d < kDays; ++d) {
        QCoro::waitFor(db.transaction([d](AppDatabase& tx) {
            return bench::fillSessionDay(tx, kFirstDay.addDays(d), {kMachines, kSessionsPerMachine, kPausesPerPhase});
        }));
    }
    const SessionsDao dao([db]() -> QCoro::Task<AppDatabase> { co_return db; });

    constexpr qsizetype expected = kMachines * kSessionsPerMachine;
    for (auto _ : state) {
        const QList<CookSession> sessions = QCoro::waitFor(dao.forProductionDay(kMeasuredDay));
        if (sessions.size() != expected || sessions.last().phases.size() != kPhasesPerSession ||
            sessions.last().phases.last().pauses.size() != kPausesPerPhase) {
            state.SkipWithError("the day did not load whole");
            break;
        }
        benchmark::DoNotOptimize(sessions);
    }
    QCoro::waitFor(synced->close());
}

BENCHMARK(loadProductionDay)
    ->Name("sessions_day_load_20x12x5x2")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// Prints the figure against its budget after the benchmark's own table.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double ms = run.GetAdjustedRealTime();  // in the run's unit, milliseconds
            std::printf("\nloading one production day: %.3f ms per load (budget 5 ms: %s)\n", ms,
                        ms < 5.0 ? "met" : "MISSED");
        }
    }
};

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tarvesk::BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
