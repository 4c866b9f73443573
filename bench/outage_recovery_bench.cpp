// From the backend's return after an outage to the other device showing a change made during it: two
// installations with the application's own sync timings against the local backend, which is stopped for
// --outage=S seconds (60 by default) and started again on the same port.

#include "base/core/memory_secure_store.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// One signed-in installation with its encrypted file, connected with the default sync options.
class Installation {
public:
    // Each step waits for the one before: the user id exists only after the sign-in, and the
    // connector needs it. Both installations sign in as the same manager, but each has its own
    // store, session name, file and key, as two devices would.
    Installation(const QString& file, const QString& url, const QString& name) : storage_(store_, name) {
        backend_ = std::make_unique<BackendClient>(QUrl(url), QString::fromLatin1(test::kLocalAnonKey), storage_);
        test::await(backend_->signInWithPassword(test::LocalBackend::email(u"manager"_s), test::LocalBackend::password()));
        database_ = test::await(SyncDatabase::open(file, u"bench-key-"_s + name, sessionSchema()));
        connector_ = std::make_unique<SupabaseConnector>(*backend_, url, *backend_->currentUserId());
        test::await(database_->connect(*connector_));
    }
    // Closing is awaited here, in the body, while the connector and the client that the sync uses
    // are still alive.
    ~Installation() { test::await(database_->close()); }

    SyncDatabase& database() { return *database_; }
    // Looks in this device's own file and not on the server, so it turns true only once the row
    // has been synced down.
    bool has(const QString& id) {
        const SqlRows rows = test::await(database_->getAll(u"SELECT count(*) FROM machines WHERE id = ?"_s, {id}));
        return rows.first().first().toInt() > 0;
    }

private:
    // The order of the members matters: each one is built on those above it, and destruction runs
    // backwards, so the connector goes before the database and the client, and the store goes
    // last.
    MemorySecureStore store_;
    SecureSessionStorage storage_;
    std::unique_ptr<BackendClient> backend_;
    std::unique_ptr<SyncDatabase> database_;
    std::unique_ptr<SupabaseConnector> connector_;
};

// Waits inside an event loop instead of sleeping, so that both installations keep running their
// retries during the outage.
void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    using namespace tarvesk;
    QCoreApplication app(argc, argv);
    int outageSeconds = 60;
    // Takes --outage out of the arguments, because ReportUnrecognizedArguments below would
    // otherwise end the program over it. The rest move down one place.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--outage=", 9) == 0) {
            outageSeconds = std::atoi(argv[i] + 9);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Declared first so that it is removed last, after the installations have closed their files
    // and the server is gone.
    QTemporaryDir folder;
    test::LocalBackend server;
    if (!folder.isValid() || !server.start(folder.path() + u"/server.sqlite"_s)) {
        std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    Installation writer(folder.path() + u"/writer.sqlite"_s, server.url(), u"writer"_s);
    Installation reader(folder.path() + u"/reader.sqlite"_s, server.url(), u"reader"_s);
    // The reader's first download must be over before the outage, or it would be counted in the
    // recovery.
    test::spinUntil([&] { return reader.database().status().lastSyncedAt.has_value(); }, 60000);

    // Lives outside the benchmark function, which is called anew for each repetition. The ids
    // outage-0, outage-1 and outage-2 therefore differ; a repeated id would already be on the
    // reader and end the wait at once.
    int runs = 0;
    // One iteration for each of three repetitions, since a single one lasts as long as the outage.
    // With so few, the maximum is reported beside the usual statistics.
    benchmark::RegisterBenchmark("BackendBackToChangeOnOtherDevice",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const QString id = u"outage-"_s + QString::number(runs++);
                                         server.stop();
                                         spinFor(1000);
                                         // Written to the writer's local file, so it completes
                                         // although the server is down, and waits there to be
                                         // uploaded.
                                         test::await(writer.database().execute(
                                             u"INSERT INTO machines (id, code, name_ar, sort_order, active)"
                                             " VALUES (?, ?, 'كوكر', 90, 1)"_s,
                                             {id, id}));
                                         // The second already waited is taken off: 60 s leaves
                                         // 59,000 ms here. --outage therefore has to be at least
                                         // 1.
                                         spinFor(outageSeconds * 1000 - 1000);
                                         if (!server.restart()) {
                                             state.SkipWithError("the server did not start again");
                                             return;
                                         }
                                         // Started once the server is back, so its own start-up is
                                         // not in the figure.
                                         QElapsedTimer back;
                                         back.start();
                                         if (!test::spinUntil([&] { return reader.has(id); }, 120000)) {
                                             state.SkipWithError("the change never arrived");
                                             return;
                                         }
                                         // Manual time is given in seconds, hence the division by
                                         // 1e9; the outage itself stays out of it.
                                         state.SetIterationTime(double(back.nsecsElapsed()) / 1e9);
                                     }
                                 })
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    // The benchmark runs only here, and its function holds the server, both installations and the
    // counter by reference, so they must still be alive in main.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
