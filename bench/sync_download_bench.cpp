// An initial download of 1,000,000 rows (--rows=N for another number) from the local backend into a new
// device, against as many plain SQLCipher inserts of the same rows. Prints the ratio, the share of the
// download spent outside the extension's own calls (HTTP, reading lines, our driver, the server), which
// must stay under 30%, and the process's peak memory during the download above its start, which the
// stream's back-pressure keeps flat (aim: under 100 MB), and the longest time the calling (UI) thread was
// held during the download (aim: under 50 ms), with the CPU time that thread spent against the download's
// length and the process's CPU time.
// When Node and an SQLCipher-compatible binding for the sync service's Node client are present
// (third_party/node_modules/better-sqlite3-multiple-ciphers, or $TARVESK_PEER_BINDING), that client makes
// the same first sync from the same server in each run, alternately before and after ours (--runs=N), and
// the ratio of the medians is printed; otherwise the program says why it was left out.
// The server runs as its own process (this program carries SQLCipher, the server plain SQLite). With
// --server-file=PATH its file is kept at PATH, and a later run over a file that holds the rows already
// skips the seeding.

#include "base/core/memory_secure_store.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "base/data/sync/sync_schema_json.h"
#include "bench/bench_args.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/stall_meter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kDefaultRows = 1000000;  // --rows=N for another number
constexpr int kRowsPerUpload = 2000;   // the most changes the server takes in one call
constexpr double kMaxOutsideShare = 0.30;

QString clientId(int n) { return u"bench-client-"_s + QString::number(n); }
QString clientName(int n) { return u"عميل "_s + QString::number(n); }

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 where there is none.
double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// CPU time in seconds on the given clock: this thread's or the whole process's.
double cpuSeconds(clockid_t clock) {
    timespec at{};
    clock_gettime(clock, &at);
    return double(at.tv_sec) + double(at.tv_nsec) / 1e9;
}

// Starts the peak (VmHWM) afresh from the current size.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Download {
    double seconds = 0;
    double startMb = 0;  // resident size when the download started
    double peakMb = 0;   // the highest resident size during it
    double extensionSeconds = 0;
    qint64 lines = 0;
    qint64 bytes = 0;
    qint64 rows = 0;
    int peakQueuedLines = 0;
    double sqliteMb = 0;  // SQLite's own peak heap (page cache, the extension's statements)
    double longestStallMs = 0;  // the longest the calling thread went without running its event loop
    double longestBusyMs = 0;   // the most CPU time it spent in one such gap: its own longest piece of work
    double callerCpuSeconds = 0;   // CPU time of the calling (UI) thread during the download
    double processCpuSeconds = 0;  // CPU time of the whole process (every thread) during it
};

// The sync service's Node client's run of the same download.
struct PeerDownload {
    double seconds = 0;
    qint64 rows = 0;
    double peakMbAboveStart = 0;
    double longestGapMs = 0;
};

// Where the peer's SQLCipher-compatible binding lies; empty when it is not installed.
QString peerBinding() {
    const QString fromEnv = qEnvironmentVariable("TARVESK_PEER_BINDING");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString beside =
        QStringLiteral(TARVESK_SOURCE_DIR "/third_party/node_modules/better-sqlite3-multiple-ciphers");
    return QFileInfo::exists(beside) ? beside : QString();
}

// Why the peer cannot run here; empty when it can.
QString peerMissing() {
    if (QStandardPaths::findExecutable(u"node"_s).isEmpty()) return u"Node is not installed"_s;
    if (peerBinding().isEmpty())
        return u"better-sqlite3-multiple-ciphers is not installed (npm install it beside third_party/node_modules, "
               u"or set TARVESK_PEER_BINDING)"_s;
    return {};
}

// The server with the demo plant plus `rows` clients, and a signed-in manager.
class Plant {
public:
    // The devices' files go into `folder`; the server's file is seeded unless it holds the rows already.
    bool start(const QString& folder, const QString& serverFile, int rows) {
        folder_ = folder;
        const bool seeded = seededRows(serverFile) >= rows;
        if (!server_.start(serverFile)) {
            std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server_.output()));
            return false;
        }
        storage_ = std::make_unique<SecureSessionStorage>(store_, u"bench"_s);
        backend_ =
            std::make_unique<BackendClient>(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), *storage_);
        backend_->setTimeoutMs(120000);
        test::await(
            backend_->signInWithPassword(test::LocalBackend::email(u"manager"_s), test::LocalBackend::password()));
        if (seeded) return true;
        for (int first = 0; first < rows; first += kRowsPerUpload) {
            QJsonArray changes;
            for (int n = first; n < first + kRowsPerUpload; ++n)
                changes.append(QJsonObject{
                    {u"table"_s, u"clients"_s},
                    {u"id"_s, clientId(n)},
                    {u"op"_s, u"PUT"_s},
                    {u"data"_s, QJsonObject{{u"name_ar"_s, clientName(n)}, {u"sort_order"_s, n}, {u"active"_s, 1}}}});
            test::await(backend_->rpc(u"apply_changes"_s, QJsonObject{{u"changes"_s, changes}}));
        }
        return true;
    }

    Download download(int run) {
        const QString file = folder_ + u"/device-"_s + QString::number(run) + u".sqlite"_s;
        resetPeak();
        sqlite3_memory_highwater(1);
        Download result;
        result.startMb = statusMb("VmRSS:");
        std::unique_ptr<SyncDatabase> database = test::await(SyncDatabase::open(file, u"bench-key"_s, sessionSchema()));
        SupabaseConnector connector(*backend_, server_.url(), *backend_->currentUserId());
        QElapsedTimer timer;
        timer.start();
        test::StallMeter stalls;
        const double callerBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        test::await(database->connect(connector));
        // A blocking loop, not a spinning one: the thread's CPU time is then the work it was given.
        QEventLoop synced;
        QObject::connect(database.get(), &SyncDatabase::statusChanged, &synced, [&synced](const SyncStatus& status) {
            if (status.lastSyncedAt) synced.quit();
        });
        if (!database->status().lastSyncedAt) synced.exec();
        result.seconds = double(timer.nsecsElapsed()) / 1e9;
        result.callerCpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerBefore;
        result.processCpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        result.longestStallMs = stalls.longestMs();
        result.longestBusyMs = stalls.longestBusyMs();
        stalls.stop();
        result.peakMb = statusMb("VmHWM:");
        result.sqliteMb = double(sqlite3_memory_highwater(0)) / (1024 * 1024);
        if (const auto stats = database->syncStats()) {
            result.extensionSeconds = double(stats->controlNs) / 1e9;
            result.lines = stats->lines;
            result.bytes = stats->lineBytes;
            result.peakQueuedLines = stats->peakQueuedLines;
        }
        const SqlRows count = test::await(database->getAll(u"SELECT count(*) AS c FROM clients"_s));
        result.rows = count.first().value(u"c"_s).toLongLong();
        test::await(database->close());
        return result;
    }

    // The same first sync by the sync service's Node client, in a process of its own.
    PeerDownload peerDownload(int run) {
        const QString schema = folder_ + u"/schema.json"_s;
        QFile schemaFile(schema);
        if (!schemaFile.exists() && schemaFile.open(QIODevice::WriteOnly))
            schemaFile.write(syncSchemaJson(sessionSchema()));
        schemaFile.close();
        SupabaseConnector connector(*backend_, server_.url(), *backend_->currentUserId());
        const std::optional<SyncCredentials> credentials = test::await(connector.fetchCredentials());
        PeerDownload result;
        if (!credentials) return result;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PEER_MODULES"_s, QStringLiteral(TARVESK_SOURCE_DIR "/third_party/node_modules"));
        env.insert(u"PEER_BINDING"_s, peerBinding());
        env.insert(u"PEER_SCHEMA"_s, schema);
        env.insert(u"PEER_FILE"_s, folder_ + u"/peer-"_s + QString::number(run) + u".sqlite"_s);
        env.insert(u"PEER_KEY"_s, u"bench-key"_s);
        env.insert(u"PEER_ENDPOINT"_s, credentials->endpoint);
        env.insert(u"PEER_TOKEN"_s, credentials->token);
        QProcess node;
        node.setProcessEnvironment(env);
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(u"node"_s, {QStringLiteral(TARVESK_SOURCE_DIR "/bench/peer/sdk_first_sync.mjs")});
        node.waitForFinished(-1);
        const QByteArrayList lines = node.readAllStandardOutput().trimmed().split('\n');
        const QJsonObject answer = QJsonDocument::fromJson(lines.last()).object();
        result.seconds = answer.value(u"seconds"_s).toDouble();
        result.rows = answer.value(u"rows"_s).toInteger();
        result.peakMbAboveStart = answer.value(u"peak_mb_above_start"_s).toDouble();
        result.longestGapMs = answer.value(u"longest_gap_ms"_s).toDouble();
        return result;
    }

private:
    // The clients an earlier run seeded into the server's file; 0 when there is no such file.
    static qint64 seededRows(const QString& serverFile) {
        if (!QFileInfo::exists(serverFile)) return 0;
        SqliteConnection file(serverFile);
        const SqlRows count = file.select(u"SELECT count(*) AS c FROM clients WHERE id LIKE 'bench-client-%'"_s);
        return count.isEmpty() ? 0 : count.first().value(u"c"_s).toLongLong();
    }

    QString folder_;
    test::LocalBackend server_;
    MemorySecureStore store_;
    std::unique_ptr<SecureSessionStorage> storage_;
    std::unique_ptr<BackendClient> backend_;
};

// The same rows inserted straight into a new SQLCipher file in one transaction; the key derivation of
// opening the file is not counted.
double rawInserts(const QString& folder, int run, int rows) {
    SqliteConnection file(folder + u"/raw-"_s + QString::number(run) + u".sqlite"_s, "bench-key");
    for (const TableDefinition& table : syncedTables())
        if (table.name == u"clients"_s) file.execute(createTableSql(table));
    QElapsedTimer timer;
    timer.start();
    file.execute(u"BEGIN"_s);
    for (int n = 0; n < rows; ++n)
        file.execute(u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, ?)"_s,
                     {clientId(n), clientName(n), n, 1});
    file.execute(u"COMMIT"_s);
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace
}  // namespace tarvesk

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The application keeps SQLite's memory statistics off (they cost a lock on every allocation); the
    // peak heap printed below needs them, and SQLite takes the setting only before it initialises.
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1) != SQLITE_OK || sqlite3_initialize() != SQLITE_OK) return 1;
    QCoreApplication app(argc, argv);
    const int rows = tarvesk::bench::takeIntArgument(argc, argv, "--rows=", tarvesk::kDefaultRows);
    const int runs = std::max(1, tarvesk::bench::takeIntArgument(argc, argv, "--runs=", 1));

    // --server-file=PATH keeps the seeded server's file there for later runs (seeding 1M rows takes minutes).
    const QString serverFile = QString::fromLocal8Bit(tarvesk::bench::takeArgument(argc, argv, "--server-file=", ""));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    QTemporaryDir folder;
    tarvesk::Plant plant;
    if (!folder.isValid() ||
        !plant.start(folder.path(),
                     serverFile.isEmpty() ? folder.filePath(QStringLiteral("server.sqlite")) : serverFile, rows))
        return 1;
    const QString peerMissing = tarvesk::peerMissing();

    // Ours and the peer's take turns at going first, so that neither always meets the server cold.
    std::vector<tarvesk::Download> downloads;
    std::vector<double> ours;
    std::vector<double> peers;
    double raw = 0;
    int files = 0;
    bool complete = true;
    benchmark::RegisterBenchmark("SyncInitialDownload",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const int run = int(downloads.size());
                                         tarvesk::PeerDownload peer;
                                         const bool peerFirst = run % 2 == 1;
                                         if (peerMissing.isEmpty() && peerFirst) peer = plant.peerDownload(files++);
                                         downloads.push_back(plant.download(files++));
                                         if (peerMissing.isEmpty() && !peerFirst) peer = plant.peerDownload(files++);
                                         const tarvesk::Download& download = downloads.back();
                                         ours.push_back(download.seconds);
                                         complete = complete && download.rows >= rows;
                                         if (peerMissing.isEmpty()) {
                                             peers.push_back(peer.seconds);
                                             complete = complete && peer.rows >= rows;
                                         }
                                         std::printf("run %d%s: ours %.2f s, %.0f MB above start, "
                                                     "longest stall %.1f ms (busy %.1f ms of it at most)",
                                                     run + 1, peerFirst ? " (peer first)" : "", download.seconds,
                                                     download.peakMb - download.startMb, download.longestStallMs,
                                                     download.longestBusyMs);
                                         if (peerMissing.isEmpty())
                                             std::printf("; the SDK %.2f s, %.0f MB above start, longest gap %.1f ms: "
                                                         "ratio %.2f",
                                                         peer.seconds, peer.peakMbAboveStart, peer.longestGapMs,
                                                         peer.seconds > 0 ? download.seconds / peer.seconds : 0.0);
                                         std::printf("\n");
                                         state.SetIterationTime(download.seconds);
                                     }
                                     const tarvesk::Download& download = downloads.back();
                                     state.counters["rows"] = double(download.rows);
                                     state.counters["lines"] = double(download.lines);
                                     state.counters["MB"] = double(download.bytes) / 1e6;
                                     state.counters["extension_s"] = download.extensionSeconds;
                                     state.counters["peak_MB_above_start"] = download.peakMb - download.startMb;
                                     state.counters["longest_stall_ms"] = download.longestStallMs;
                                     state.counters["longest_busy_ms"] = download.longestBusyMs;
                                     state.counters["ui_thread_cpu_s"] = download.callerCpuSeconds;
                                 })
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SqlcipherRawInsert",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         raw = tarvesk::rawInserts(folder.path(), files++, rows);
                                         state.SetIterationTime(raw);
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (downloads.empty() || !complete || raw <= 0) {
        std::fprintf(stderr, "a download brought fewer than %d rows\n", rows);
        return 1;
    }
    const tarvesk::Download& download = downloads.back();
    double peakAbove = 0;
    double longestStall = 0;
    double longestBusy = 0;
    for (const tarvesk::Download& each : downloads) {
        peakAbove = std::max(peakAbove, each.peakMb - each.startMb);
        longestStall = std::max(longestStall, each.longestStallMs);
        longestBusy = std::max(longestBusy, each.longestBusyMs);
    }
    if (peerMissing.isEmpty()) {
        const double oursMedian = median(ours);
        const double peerMedian = median(peers);
        std::printf("first sync of %d rows, median of %d runs: ours %.2f s, the sync service's Node SDK %.2f s: "
                    "ratio %.2f\n",
                    rows, runs, oursMedian, peerMedian, oursMedian / peerMedian);
    } else {
        std::printf("the sync service's Node SDK was not run: %s\n", qPrintable(peerMissing));
    }
    const double outside = (download.seconds - download.extensionSeconds) / download.seconds;
    std::printf(
        "download of %d rows %.2f s (extension %.2f s), raw inserts %.2f s: ratio %.1f; outside the extension %.1f%%\n",
        rows, download.seconds, download.extensionSeconds, raw, download.seconds / raw, outside * 100.0);
    std::printf(
        "peak memory during the downloads: at most %.0f MB above the start (last run: %.0f MB at the start, %.0f MB "
        "at the peak); at most %d received lines waited; SQLite's own peak heap %.0f MB\n",
        peakAbove, download.startMb, download.peakMb, download.peakQueuedLines, download.sqliteMb);
    std::printf(
        "longest stall of the calling (UI) thread during the downloads: %.1f ms; the most CPU time it spent in one "
        "stall: %.1f ms (the rest of a stall is waiting for a CPU on a busy machine)\n",
        longestStall, longestBusy);
    std::printf(
        "the calling (UI) thread was busy %.2f s of the download's %.2f s (%.1f%%), %.1f%% of the process's %.2f s "
        "of CPU\n",
        download.callerCpuSeconds, download.seconds, 100.0 * download.callerCpuSeconds / download.seconds,
        download.processCpuSeconds > 0 ? 100.0 * download.callerCpuSeconds / download.processCpuSeconds : 0.0,
        download.processCpuSeconds);
    return outside < tarvesk::kMaxOutsideShare ? 0 : 1;
}
