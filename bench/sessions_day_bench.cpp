// Loading one production day of cook sessions from the encrypted synced database into records: 20
// machines with 12 sessions each, 5 phases per session and 2 pauses per phase (240 sessions, 1,200
// phases, 2,400 pauses), among a week of such days, warm (its pages already read) and cold (the first
// load after opening the file, with and without the warming a session's opening does). The budget is
// 5 ms per load, cold as well as warm. Beside the time, each load's processor time over all the
// program's threads (the CPU column; the load runs on the database thread), which a machine busy with
// other work inflates much less. --scale=N makes every day N times as many machines (--scale=10: 200
// machines, 2,400 sessions a day), to see how the load grows with the day.

#include "base/data/database/app_database.h"
#include "base/data/database/sessions_dao.h"
#include "base/data/sync/sync_database.h"
#include "bench/bench_args.h"
#include "bench/session_rows.h"
#include "schema/synced_schema.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace tarvesk {
namespace {

constexpr int kBaseMachines = 20;
int gScale = 1;  // set once from the arguments, before any measurement
int machines() { return kBaseMachines * gScale; }
constexpr int kSessionsPerMachine = 12;
constexpr int kPhasesPerSession = bench::kPhasesPerSession;
constexpr int kPausesPerPhase = 2;
constexpr int kDays = 7;
const QDate kFirstDay(2025, 3, 1);
const QDate kMeasuredDay = kFirstDay.addDays(3);

// The week of sessions in an encrypted file, made once for every measurement.
class DayFile {
public:
    DayFile()
        : path_(dir_.filePath(QStringLiteral("sessions.sqlite"))) {
        std::unique_ptr<SyncDatabase> synced = open();
        const AppDatabase db(*synced);
        for (int d = 0; d < kDays; ++d) {
            QCoro::waitFor(db.transaction([d](AppDatabase& tx) {
                return bench::fillSessionDay(tx, kFirstDay.addDays(d),
                                             {machines(), kSessionsPerMachine, kPausesPerPhase});
            }));
        }
        QCoro::waitFor(synced->close());
    }
    std::unique_ptr<SyncDatabase> open() const {
        return QCoro::waitFor(SyncDatabase::open(path_, QStringLiteral("bench key"), sessionSchema()));
    }
    // Asks the system to forget the file's cached pages (and its log's), so that the next reads come
    // from the disk.
    void dropFromSystemCache() const {
        for (const QString& path : {path_, path_ + QStringLiteral("-wal")}) {
            const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
            if (fd < 0) continue;
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

const DayFile& dayFile() {
    static const DayFile file;
    return file;
}

bool loadedWhole(const QList<CookSession>& sessions) {
    return sessions.size() == machines() * kSessionsPerMachine && sessions.last().phases.size() == kPhasesPerSession &&
           sessions.last().phases.last().pauses.size() == kPausesPerPhase;
}

SessionsDao daoOver(const AppDatabase& db) {
    return SessionsDao([db]() -> QCoro::Task<AppDatabase> { co_return db; });
}

// Every load after the first: the day's pages are in the connection's cache.
void loadWarm(benchmark::State& state) {
    std::unique_ptr<SyncDatabase> synced = dayFile().open();
    const SessionsDao dao = daoOver(AppDatabase(*synced));
    QCoro::waitFor(dao.forProductionDay(kMeasuredDay));
    for (auto _ : state) {
        const QList<CookSession> sessions = QCoro::waitFor(dao.forProductionDay(kMeasuredDay));
        if (!loadedWhole(sessions)) {
            state.SkipWithError("the day did not load whole");
            break;
        }
        benchmark::DoNotOptimize(sessions);
    }
    QCoro::waitFor(synced->close());
}

enum class Start { Warmed, NotWarmed, OutOfSystemCache };

// The first load after the file was opened, on a fresh connection each time (the file itself stays
// in the system's cache, unless it was dropped from it before the opening); warmed, the session's
// opening has read the day's pages on the database thread.
void loadCold(benchmark::State& state, Start start) {
    for (auto _ : state) {
        state.PauseTiming();
        if (start == Start::OutOfSystemCache) dayFile().dropFromSystemCache();
        std::unique_ptr<SyncDatabase> synced = dayFile().open();
        if (start == Start::Warmed) QCoro::waitFor(synced->warm(SessionsDao::warmUpReads(kMeasuredDay.addDays(-1), kMeasuredDay)));
        const SessionsDao dao = daoOver(AppDatabase(*synced));
        state.ResumeTiming();
        const QList<CookSession> sessions = QCoro::waitFor(dao.forProductionDay(kMeasuredDay));
        state.PauseTiming();
        QCoro::waitFor(synced->close());
        state.ResumeTiming();
        if (!loadedWhole(sessions)) {
            state.SkipWithError("the day did not load whole");
            break;
        }
    }
}

BENCHMARK(loadWarm)
    ->Name("sessions_day_load_warm")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(loadCold, warmed_at_open, Start::Warmed)
    ->Name("sessions_day_load_cold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(loadCold, not_warmed, Start::NotWarmed)
    ->Name("sessions_day_load_cold_unwarmed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(loadCold, out_of_system_cache, Start::OutOfSystemCache)
    ->Name("sessions_day_load_cold_uncached")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Prints the figure against its budget after the benchmark's own table.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double ms = run.GetAdjustedRealTime();  // in the run's unit, milliseconds
            const double budget = 5.0 * gScale;
            std::printf("\n%s at %dx: %.3f ms per load, %.3f ms processor time of all threads (budget %.0f ms: %s)\n",
                        run.benchmark_name().c_str(), gScale, ms, run.GetAdjustedCPUTime(), budget,
                        ms < budget ? "met" : "MISSED");
        }
    }
};

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tarvesk::gScale = std::max(1, tarvesk::bench::takeIntArgument(argc, argv, "--scale=", 1));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tarvesk::BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
