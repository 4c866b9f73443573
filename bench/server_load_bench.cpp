// The local backend under load, each run on its own copy of the seeded demo plant:
//   - 50 clients x 200 single-change calls on distinct rows, without streams and then with 20 sync
//     streams open and 64 connections dripping their request heads: throughput, p50 and p99 of the
//     calls, the slowest answer another client got meanwhile; every acknowledged change must be on the
//     server once and reach every stream;
//   - 64 concurrent sign-ins: the server's peak memory;
//   - my_access on a kept-alive connection: the first (cold) call and the median of the next 200.
// Prints the figures and fails when one misses its aim.

#include "bench/server_support.h"
#include "server/sql_database.h"
#include "tests/server/dripping_connection.h"
#include "tests/server/sync_stream_reader.h"

#include <httplib.h>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::DeviceModel;
using test::DrippingConnection;
using test::StreamReader;
using bench::kAnonKey;
using bench::kPassword;
using Plant = bench::SeededPlant;
// Together with the calls per client this makes 10,000 writes a scenario, the count each write run
// must have acknowledged in full.
constexpr int kClients = 50;
constexpr int kCallsPerClient = 200;
constexpr int kStreams = 20;
constexpr int kSlowConnections = 64;
constexpr int kSignIns = 64;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// One kept-alive connection to the server, as the application holds one (which sends without delay too).
class Client {
public:
    explicit Client(int port)
        : http_("127.0.0.1", port) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        // An answer that takes longer than 60 s comes back as no answer, so it counts as a failed
        // call with status 0.
        http_.set_read_timeout(60);
    }
    // Status and body; status 0 when no answer came.
    std::pair<int, QByteArray> post(const std::string& path, const QByteArray& body, const QString& token = {}) {
        httplib::Headers headers{{"apikey", kAnonKey}};
        // Sign-in calls this without a token and so sends the key alone.
        if (!token.isEmpty()) headers.emplace("Authorization", "Bearer " + token.toStdString());
        const httplib::Result result = http_.Post(path.c_str(), headers, body.toStdString(), "application/json");
        if (!result) return {0, {}};
        return {result->status, QByteArray::fromStdString(result->body)};
    }
    // An empty string means the sign-in failed. Callers either count it or go on with it, in which
    // case their later calls go out without an Authorization header.
    QString signIn(const QString& user) {
        const QByteArray body = QJsonDocument(QJsonObject{{u"email"_s, user + u"@tarvesk.local"_s},
                                                          {u"password"_s, QString::fromLatin1(kPassword)}})
                                    .toJson(QJsonDocument::Compact);
        const auto [status, answer] = post("/auth/v1/token?grant_type=password", body);
        return status == 200 ? QJsonDocument::fromJson(answer).object().value(u"access_token"_s).toString() : QString();
    }
    int myAccess(const QString& token) { return post("/rest/v1/rpc/my_access", "{}", token).first; }

private:
    httplib::Client http_;
};

// The latencies include calls that were refused or got no answer, whereas the throughput counts
// acknowledged calls only. `seconds` is the wall time of all clients together.
struct WriteRun {
    double seconds = 0;
    int acknowledged = 0;
    std::vector<double> latenciesMs;
    double callsPerSecond() const { return seconds > 0 ? acknowledged / seconds : 0; }
};

// 50 clients, each with its own connection, each writing 200 sessions of its own one call at a time.
WriteRun writeSessions(int port, const QString& token, const QString& machineId) {
    // Starts 30 days back. The 10,000 sessions, one second apart, cover less than three hours, so
    // all of them end in the past. The LL matters: 30 days are 2,592,000,000 ms, more than an int
    // holds.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 30LL * 24 * 3600 * 1000;
    WriteRun run;
    std::mutex mutex;
    std::vector<std::thread> clients;
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < kClients; ++c) {
        // The client's number is captured by value because the loop goes on changing it while the
        // thread runs; the rest may be references, as every thread is joined before this method
        // returns.
        clients.emplace_back([&, c] {
            Client client(port);
            std::vector<double> latencies;
            // Each thread keeps its own tally and merges it once at the end, so the clients never
            // wait for each other's lock between timed calls.
            int acknowledged = 0;
            for (int i = 0; i < kCallsPerClient; ++i) {
                // Gives every call of every client its own second: client 3, call 5 gets slot 3 *
                // 200 + 5 = 605 and starts 605,000 ms after the base. A session lasts 500 ms, so
                // none overlap even though all are on one machine.
                const qint64 start = base + (qint64(c) * kCallsPerClient + i) * 1000;
                // One change a call, under an id such as w3-5. The leading "w" is what
                // `storedOnce` selects the written rows by, so the two must change together.
                const QJsonObject change{{u"table"_s, u"machine_sessions"_s},
                                         {u"id"_s, u"w"_s + QString::number(c) + u'-' + QString::number(i)},
                                         {u"op"_s, u"PUT"_s},
                                         {u"data"_s, QJsonObject{{u"machine_id"_s, machineId},
                                                                 {u"session_type"_s, u"normal"_s},
                                                                 {u"production_date"_s, u"2025-03-01"_s},
                                                                 {u"started_at"_s, start},
                                                                 {u"ended_at"_s, start + 500},
                                                                 {u"conflict_status"_s, u"none"_s}}}};
                const QByteArray body =
                    QJsonDocument(QJsonObject{{u"changes"_s, QJsonArray{change}}}).toJson(QJsonDocument::Compact);
                QElapsedTimer call;
                call.start();
                if (client.post("/rest/v1/rpc/apply_changes", body, token).first == 200) ++acknowledged;
                // Recorded whether or not the call succeeded, so the percentiles cover failures
                // too.
                latencies.push_back(double(call.nsecsElapsed()) / 1e6);
            }
            const std::lock_guard lock(mutex);
            run.acknowledged += acknowledged;
            run.latenciesMs.insert(run.latenciesMs.end(), latencies.begin(), latencies.end());
        });
    }
    for (std::thread& client : clients) client.join();
    // Taken after the last client has finished, so it also holds starting the threads and building
    // the bodies.
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    return run;
}

// Reads the plant's database file directly, not through the server. The machine C1 must exist, as
// the row is used unchecked.
QString machineOf(const QString& file) {
    server::SqlDatabase db(file);
    return db.queryOne(u"SELECT id FROM machines WHERE code = 'C1'"_s)->value(0).toString();
}

// Every acknowledged session is on the server exactly once, logged once.
bool storedOnce(const QString& file, int acknowledged) {
    server::SqlDatabase db(file);
    // A change that was stored without being acknowledged makes this count too high, and a lost
    // one makes it too low; either fails the comparison.
    const qint64 rows =
        db.queryOne(u"SELECT COUNT(*) FROM machine_sessions WHERE id LIKE 'w%'"_s)->value(0).toLongLong();
    // The second column, the plain count, is the one used, so a change logged twice pushes it
    // above the acknowledged number.
    const qint64 logged =
        db.queryOne(
              u"SELECT COUNT(DISTINCT row_id), COUNT(*) FROM sync_ops WHERE table_name = 'machine_sessions'"
              " AND row_id LIKE 'w%'"_s)
            ->value(1)
            .toLongLong();
    return rows == acknowledged && logged == acknowledged;
}

// A device's stream with the rows it holds.
struct Device {
    // Empty until the scenario opens the stream, so a device must be given its reader before
    // either method is called.
    std::unique_ptr<StreamReader> reader;
    DeviceModel model;
    bool consistent = true;

    // Must come before `catchUp`, since it gives the model its starting rows. No round in time, or
    // a model that reports anything on applying it, counts as inconsistent.
    bool firstRound() {
        const std::optional<test::Round> round = test::readRound(*reader, 20000);
        consistent = round && model.apply(*round).isEmpty();
        return consistent;
    }
    // Reads rounds until the device holds `sessions` written sessions or the stream goes quiet.
    bool catchUp(qsizetype sessions) {
        while (model.rowCount(u"machine_sessions"_s) < sessions) {
            const std::optional<test::Round> round = test::readRound(*reader, 20000);
            if (!round) return false;
            // Once a round has failed to apply, later ones are read but no longer applied, so the
            // device stays inconsistent for good.
            consistent = consistent && model.apply(*round).isEmpty();
        }
        return consistent;
    }
};

// Connections that keep dripping request heads (and come back when cut off), and another client that
// asks for its access every 100 ms meanwhile.
class Disturbance {
public:
    Disturbance(int port, QString token)
        : port_(port),
          token_(std::move(token)) {
        // The threads start in the constructor's body, when all members, including those declared
        // further down, are already initialised; both threads use them at once.
        dripper_ = std::thread([this] {
            std::vector<std::unique_ptr<DrippingConnection>> slow;
            for (int i = 0; i < kSlowConnections; ++i) slow.push_back(std::make_unique<DrippingConnection>(port_));
            while (!stopping_) {
                // A connection that can no longer drip is replaced on the spot, which keeps the
                // number of slow connections at 64.
                for (auto& connection : slow)
                    if (!connection->drip()) connection = std::make_unique<DrippingConnection>(port_);
                // Waits about 2 s between drips, in 20 slices of 100 ms, so that a stop is noticed
                // within a slice and does not have to sit out the whole pause.
                for (int i = 0; i < 20 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        prober_ = std::thread([this] {
            Client client(port_);
            while (!stopping_) {
                QElapsedTimer timer;
                timer.start();
                // The probe has its own connection, so it sees what a client with no part in the
                // writing would see.
                const bool ok = client.myAccess(token_) == 200;
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                {
                    const std::lock_guard lock(mutex_);
                    // A failed probe is entered as 1e9 ms, so it becomes the slowest one and
                    // cannot slip under the 1,000 ms limit. The lock covers only this append, not
                    // the call itself.
                    probes_.push_back(ok ? ms : 1e9);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // Needed for any way out of the scope, because destroying a thread that is still joinable ends
    // the program.
    ~Disturbance() { stop(); }
    // May be called twice, as it is when the scenario stops it and the destructor follows: the
    // joinable checks make the second call harmless. It returns a copy of the probe times.
    std::vector<double> stop() {
        // Has to be set before the joins, as both loops run until they see it.
        stopping_ = true;
        if (dripper_.joinable()) dripper_.join();
        if (prober_.joinable()) prober_.join();
        const std::lock_guard lock(mutex_);
        return probes_;
    }

private:
    const int port_;
    const QString token_;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<double> probes_;
    std::thread dripper_;
    std::thread prober_;
};

// Resident memory of a process in MB: now ("VmRSS") or its peak ("VmHWM").
double memoryMb(qint64 pid, const char* field) {
    // Gives 0 when the status cannot be read, for instance because the process is gone.
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // Callers pass the name with its colon, and one more character, the separator, is skipped
    // after it. The kernel's value is in kB, so "51200 kB" gives 50 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Filled piece by piece by the three scenarios and read by `main` once they have all run. The
// acknowledged counts, flags and sign-in count start at values that miss their aims, so a scenario
// that was not run cannot pass.
struct Figures {
    WriteRun quiet, busy;
    bool quietStored = false, busyStored = false, streamsComplete = false;
    double slowestProbeMs = 0, probeP99Ms = 0;
    double idleMb = 0, peakMb = 0;
    int signedIn = 0;
    double coldAccessMs = 0, medianAccessMs = 0;
};

// The baseline: its throughput is what the run with streams is divided into.
bool writesWithoutStreams(Plant& plant, Figures& figures) {
    if (!plant.start(u"quiet"_s)) return false;
    const QString token = Client(plant.port()).signIn(u"manager"_s);
    figures.quiet = writeSessions(plant.port(), token, machineOf(plant.file()));
    figures.quietStored = storedOnce(plant.file(), figures.quiet.acknowledged);
    plant.stop();
    return true;
}

bool writesWithStreams(Plant& plant, Figures& figures) {
    if (!plant.start(u"busy"_s)) return false;
    const QStringList users{u"manager"_s, u"supervisor"_s, u"operator"_s};
    QHash<QString, QString> tokens;
    // One sign-in for each user, before anything is timed; the streams then share these three
    // tokens.
    for (const QString& user : users) tokens.insert(user, Client(plant.port()).signIn(user));
    std::vector<Device> devices(kStreams);
    for (int i = 0; i < kStreams; ++i) {
        // Users take turns by i % 3, so the manager and the supervisor get 7 streams each and the
        // operator 6.
        devices[size_t(i)].reader = std::make_unique<StreamReader>(
            plant.port(), tokens.value(users.at(i % 3)), test::streamRequest(u"bench-"_s + QString::number(i)));
        // Every device takes its first round before the writing starts, so the written sessions
        // have to reach it as later changes on the open stream.
        if (!devices[size_t(i)].firstRound()) return false;
    }
    {
        // Lives just for the writes. It probes as the operator while the manager's token does the
        // writing.
        Disturbance disturbance(plant.port(), tokens.value(u"operator"_s));
        figures.busy = writeSessions(plant.port(), tokens.value(u"manager"_s), machineOf(plant.file()));
        const std::vector<double> probes = disturbance.stop();
        // Having no probe at all counts as the worst result, since an empty list would otherwise
        // look like a perfect one.
        figures.slowestProbeMs = probes.empty() ? 1e9 : *std::max_element(probes.begin(), probes.end());
        figures.probeP99Ms = percentile(probes, 0.99);
    }
    figures.busyStored = storedOnce(plant.file(), figures.busy.acknowledged);
    // The devices are read one after another once the writers are done, each up to the number of
    // acknowledged writes; the first that falls short ends the check.
    figures.streamsComplete = std::all_of(devices.begin(), devices.end(),
                                          [&](Device& device) { return device.catchUp(figures.busy.acknowledged); });
    // Closes the streams while the server is still up, before it is stopped.
    devices.clear();
    plant.stop();
    return true;
}

bool signInsAndAccess(Plant& plant, Figures& figures) {
    if (!plant.start(u"sign-in"_s)) return false;
    // Gives the server a moment after its start, so the idle figure is not taken in the middle of
    // starting up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    figures.idleMb = memoryMb(plant.pid(), "VmRSS:");
    std::atomic<int> signedIn = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSignIns; ++i) {
        // Each thread signs in over a connection of its own. The index is copied because the loop
        // moves on, and the counter is atomic because the threads raise it together.
        threads.emplace_back([&, i] {
            static const QStringList users{u"manager"_s, u"supervisor"_s, u"operator"_s};
            if (!Client(plant.port()).signIn(users.at(i % 3)).isEmpty()) ++signedIn;
        });
    }
    for (std::thread& thread : threads) thread.join();
    figures.signedIn = signedIn;
    // Read before the access calls below, so the peak stands for the start and the sign-ins.
    figures.peakMb = memoryMb(plant.pid(), "VmHWM:");

    Client client(plant.port());
    // This also opens the connection that the calls below reuse, so the cold figure holds the
    // first access call but not connecting.
    const QString token = client.signIn(u"operator"_s);
    QElapsedTimer cold;
    cold.start();
    if (client.myAccess(token) != 200) return false;
    figures.coldAccessMs = double(cold.nsecsElapsed()) / 1e6;
    std::vector<double> warm;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Every one of the 200 calls must succeed; a single failure gives up the scenario, because
        // a median over failed calls would mean nothing.
        if (client.myAccess(token) != 200) return false;
        warm.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    figures.medianAccessMs = percentile(warm, 0.5);
    plant.stop();
    return true;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    using namespace tarvesk;
    QCoreApplication app(argc, argv);
    // The benchmark library takes its own options out of the arguments first, so whatever is left
    // is unknown to it and ends the program on the next line.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Plant plant;
    if (!plant.prepare()) return 1;
    // Lives in `main` because the registered benchmarks only hold references to it, and they run
    // later than they are registered.
    Figures figures;
    bool ran = true;
    auto run = [&](const char* name, bool (*scenario)(Plant&, Figures&), double (*seconds)(const Figures&)) {
        benchmark::RegisterBenchmark(name,
                                     [&, scenario, seconds](benchmark::State& state) {
                                         for (auto _ : state) {
                                             // The scenario stands on the left of && so that it
                                             // still runs after an earlier one has failed, while
                                             // the flag keeps the earlier failure.
                                             ran = scenario(plant, figures) && ran;
                                             // Reports the time the scenario measured itself,
                                             // leaving out server start and checks. The floor
                                             // keeps it above zero when a scenario failed before
                                             // measuring anything.
                                             state.SetIterationTime(std::max(seconds(figures), 1e-9));
                                         }
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->MeasureProcessCPUTime()  // the CPU column: this program's threads, not the server's
            ->Unit(benchmark::kMillisecond);
    };
    run("ServerWrites/50x200", writesWithoutStreams, [](const Figures& f) { return f.quiet.seconds; });
    run("ServerWrites/50x200/20streams+64slow", writesWithStreams, [](const Figures& f) { return f.busy.seconds; });
    // The row's time is my_access's median; the sign-ins' figures are printed below the table.
    run("ServerMyAccess/median_of_200_after_64_signins", signInsAndAccess,
        [](const Figures& f) { return f.medianAccessMs / 1e3; });
    // Only here do the scenarios run. If a benchmark filter leaves one out, its figures stay at
    // their defaults and the final verdict is a miss.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ran) {
        std::fprintf(stderr, "a scenario could not run (server start, sign-in or first round failed)\n");
        return 1;
    }

    const int expected = kClients * kCallsPerClient;
    // How many times slower the writes become with streams and slow connections: 3,000 calls/s
    // against 2,000 gives 1.5, the most that still passes. With no busy throughput it is 0, but
    // then the acknowledged count already fails.
    const double ratio =
        figures.busy.callsPerSecond() > 0 ? figures.quiet.callsPerSecond() / figures.busy.callsPerSecond() : 0;
    std::printf("writes without streams: %.0f calls/s, p50 %.1f ms, p99 %.1f ms, %d/%d acknowledged%s\n",
                figures.quiet.callsPerSecond(), percentile(figures.quiet.latenciesMs, 0.5),
                percentile(figures.quiet.latenciesMs, 0.99), figures.quiet.acknowledged, expected,
                figures.quietStored ? ", each stored once" : ", NOT each stored once");
    std::printf(
        "writes with %d streams and %d slow connections: %.0f calls/s (%.2fx slower), p50 %.1f ms, p99 %.1f ms,"
        " %d/%d acknowledged%s%s\n",
        kStreams, kSlowConnections, figures.busy.callsPerSecond(), ratio, percentile(figures.busy.latenciesMs, 0.5),
        percentile(figures.busy.latenciesMs, 0.99), figures.busy.acknowledged, expected,
        figures.busyStored ? ", each stored once" : ", NOT each stored once",
        figures.streamsComplete ? ", every stream has every change" : ", a stream MISSES changes");
    std::printf("another client meanwhile: slowest %.1f ms, p99 %.1f ms\n", figures.slowestProbeMs, figures.probeP99Ms);
    std::printf("%d concurrent sign-ins: %d signed in, server memory %.0f MB idle, %.0f MB at its peak\n", kSignIns,
                figures.signedIn, figures.idleMb, figures.peakMb);
    std::printf("my_access on a kept-alive connection: first %.2f ms, median %.2f ms\n", figures.coldAccessMs,
                figures.medianAccessMs);

    // Every condition must hold. The quiet run's latencies, the probes' p99, the idle memory and
    // the cold access call are printed for information and decide nothing.
    const bool met = figures.quiet.acknowledged == expected && figures.busy.acknowledged == expected &&
                     figures.quietStored && figures.busyStored && figures.streamsComplete &&
                     percentile(figures.busy.latenciesMs, 0.99) < 500 && ratio <= 1.5 &&
                     figures.slowestProbeMs < 1000 && figures.signedIn == kSignIns && figures.peakMb < 300 &&
                     figures.medianAccessMs < 10;
    return met ? 0 : 1;
}
