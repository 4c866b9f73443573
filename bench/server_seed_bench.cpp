// Seeding the local backend in bulk: N clients and then 10N, each on its own copy of the seeded demo
// plant, through apply_changes in calls of 1,000 changes (each call a large import, so each asks the
// server to compact its bucket log). The time runs from the first call until the server has compacted
// everything written; the server's processor time (counter server_cpu_s) is the whole server process's,
// request and compaction threads (the CPU column is this program's, which makes the calls). Prints both
// runs and their ratio; the aim is 10N within 12x of N. "--rows=N" picks N
// (100,000 when not given, so the large run seeds 1,000,000 rows).

#include "bench/bench_args.h"
#include "bench/server_support.h"
#include "server/sql_database.h"

#include <httplib.h>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

#include <cstdio>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using bench::kAnonKey;
using bench::kPassword;
constexpr int kPerCall = 1000;
constexpr int kScale = 10;

// The processor time a process has used, user and system, in seconds; -1 when unknown.
double processCpuSeconds(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, from the state (the third): utime is the 14th, stime the 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Seeding {
    int rows = 0;
    bool ok = false;
    double writeSeconds = 0;  // until the last call was answered
    double seconds = 0;       // until the last compaction was done
    double serverCpuSeconds = 0;
};

// Seeds the given number of clients into a fresh copy of the seeded plant.
class Plant {
public:
    bool prepare() { return plant_.prepare(); }

    Seeding seed(int rows) {
        Seeding result{rows};
        if (!plant_.start(u"seed-%1"_s.arg(rows))) {
            std::fprintf(stderr, "the server did not start: %s\n", qPrintable(plant_.output()));
            return result;
        }
        const QString& file = plant_.file();
        httplib::Client http("127.0.0.1", plant_.port());
        http.set_keep_alive(true);
        http.set_read_timeout(600);
        httplib::Headers headers{{"apikey", kAnonKey}};
        const QByteArray signIn = QJsonDocument(QJsonObject{{u"email"_s, u"manager@tarvesk.local"_s},
                                                            {u"password"_s, QString::fromLatin1(kPassword)}})
                                      .toJson(QJsonDocument::Compact);
        const auto token = http.Post("/auth/v1/token?grant_type=password", headers, signIn.toStdString(),
                                     "application/json");
        if (!token || token->status != 200) return result;
        headers.emplace("Authorization",
                        "Bearer " + QJsonDocument::fromJson(QByteArray::fromStdString(token->body))
                                        .object()
                                        .value(u"access_token"_s)
                                        .toString()
                                        .toStdString());
        const double cpuBefore = processCpuSeconds(plant_.pid());

        QElapsedTimer timer;
        timer.start();
        for (int first = 0; first < rows; first += kPerCall) {
            QJsonArray changes;
            for (int n = first; n < std::min(rows, first + kPerCall); ++n)
                changes.append(QJsonObject{{u"table"_s, u"clients"_s},
                                           {u"id"_s, u"seed-client-"_s + QString::number(n)},
                                           {u"op"_s, u"PUT"_s},
                                           {u"data"_s, QJsonObject{{u"name_ar"_s, u"عميل "_s + QString::number(n)},
                                                                   {u"sort_order"_s, n},
                                                                   {u"active"_s, 1}}}});
            const QByteArray body = QJsonDocument(QJsonObject{{u"changes"_s, changes}}).toJson(QJsonDocument::Compact);
            const auto answer = http.Post("/rest/v1/rpc/apply_changes", headers, body.toStdString(), "application/json");
            if (!answer || answer->status != 200) {
                std::fprintf(stderr, "apply_changes failed: %d\n", answer ? answer->status : 0);
                return result;
            }
        }
        result.writeSeconds = double(timer.nsecsElapsed()) / 1e9;
        // The compaction the last calls asked for runs on the server's upkeep thread.
        server::SqlDatabase db(file);
        while (db.queryOne(u"SELECT 1 FROM sync_buckets WHERE last_op_id > compacted_op_id LIMIT 1"_s)) {
            if (timer.elapsed() > 3600 * 1000) return result;
            QThread::msleep(20);
        }
        result.seconds = double(timer.nsecsElapsed()) / 1e9;
        result.serverCpuSeconds = processCpuSeconds(plant_.pid()) - cpuBefore;
        result.ok = true;
        plant_.stop();
        QFile::remove(file);
        return result;
    }

private:
    bench::SeededPlant plant_;
};

void print(const Seeding& run) {
    std::printf("%d rows in calls of %d: %.1f s until compacted (writes %.1f s), server processor %.1f s%s\n",
                run.rows, kPerCall, run.seconds, run.writeSeconds, run.serverCpuSeconds, run.ok ? "" : ", FAILED");
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    using namespace tarvesk;
    QCoreApplication app(argc, argv);
    const int rows = bench::takeIntArgument(argc, argv, "--rows=", 100000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Plant plant;
    if (!plant.prepare()) return 1;
    Seeding small;
    Seeding large;
    auto run = [&](const std::string& name, int count, Seeding& into) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&, count](benchmark::State& state) {
                                         for (auto _ : state) {
                                             into = plant.seed(count);
                                             state.SetIterationTime(std::max(into.seconds, 1e-9));
                                             state.counters["server_cpu_s"] = into.serverCpuSeconds;
                                         }
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->MeasureProcessCPUTime()  // the CPU column: this program's threads, not the server's
            ->Unit(benchmark::kSecond);
    };
    run("ServerSeed/" + std::to_string(rows), rows, small);
    run("ServerSeed/" + std::to_string(rows * kScale), rows * kScale, large);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    print(small);
    print(large);
    const double ratio = small.seconds > 0 ? large.seconds / small.seconds : 0;
    std::printf("%dx the rows took %.1fx the time (aim: within 12x)\n", kScale, ratio);
    return small.ok && large.ok && ratio <= 12 ? 0 : 1;
}
