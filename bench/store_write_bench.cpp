// Writing 100,000 rows in transactions of 1,000, three ways: a plain table of a raw SQLCipher
// connection (the physical limit), prepared statements straight on the extension's view, and
// AppDatabase over the replication client, all three with the session connection's settings (WAL, the
// same page cache). The view is written with the statement AppDatabase runs on it (INSERT OR REPLACE,
// whose conflict handling reaches the view's triggers), so that the two differ only by the layers. Each
// way runs in a process of its own, the three taking turns for several rounds, so that a machine busy
// with other work weighs on all three alike; prints how their medians compare.
// --rows=N writes N rows instead (fewer for a run under a profiler), --rounds=N takes N turns each.

#include "base/data/database/app_database.h"
#include "base/data/sqlite/sqlite_handle.h"
#include "base/data/sync/sync_database.h"
#include "base/data/sync/sync_extension.h"
#include "base/data/sync/sync_schema_json.h"
#include "bench/bench_args.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarvesk {
namespace {

constexpr int kDefaultRows = 100'000;
constexpr int kPerTransaction = 1'000;
const QString kKey = QStringLiteral("bench key");

// The row shape of a typical synced table.
const TableDefinition kTable{QStringLiteral("bench_rows"),
                             {{QStringLiteral("label"), ColumnType::Text},
                              {QStringLiteral("amount"), ColumnType::Integer},
                              {QStringLiteral("weight"), ColumnType::Real},
                              {QStringLiteral("created_at"), ColumnType::Integer},
                              {QStringLiteral("note"), ColumnType::Text}},
                             {}};
const char* const kInsert = "INSERT INTO bench_rows (id, label, amount, weight, created_at, note) VALUES (?,?,?,?,?,?)";
const char* const kInsertOrReplace =
    "INSERT OR REPLACE INTO bench_rows (id, label, amount, weight, created_at, note) VALUES (?,?,?,?,?,?)";

struct Row {
    QByteArray id;
    QByteArray label;
    qint64 amount;
    double weight;
    qint64 createdAt;
    QByteArray note;
};

// A version 4 UUID's text from a generator of fixed seed: every way, in every process, writes the same
// ids, so that the index each builds has the same shape (random ones made counts differ run to run).
QByteArray seededUuid(std::mt19937_64& random) {
    char bytes[16];
    const quint64 high = random();
    const quint64 low = random();
    std::memcpy(bytes, &high, sizeof high);
    std::memcpy(bytes + sizeof high, &low, sizeof low);
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes)).toString(QUuid::WithoutBraces).toUtf8();
}

// The rows of this process's run; made on the first call, which gives their number.
const std::vector<Row>& rows(int count) {
    static const std::vector<Row> made = [count] {
        std::vector<Row> out;
        out.reserve(count);
        std::mt19937_64 random(20261216);
        for (int i = 0; i < count; ++i) {
            out.push_back({seededUuid(random),
                           QByteArray("label ") + QByteArray::number(i), i, i * 0.25, 1'700'000'000'000 + i,
                           QByteArray("a note of ordinary length for row ") + QByteArray::number(i)});
        }
        return out;
    }();
    return made;
}

void bindRow(sqlite3_stmt* stmt, const Row& row) {
    sqlite3_bind_text(stmt, 1, row.id.constData(), int(row.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, row.label.constData(), int(row.label.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, row.amount);
    sqlite3_bind_double(stmt, 4, row.weight);
    sqlite3_bind_int64(stmt, 5, row.createdAt);
    sqlite3_bind_text(stmt, 6, row.note.constData(), int(row.note.size()), SQLITE_STATIC);
}

// Writes every row with one prepared statement, committing every kPerTransaction rows.
void writePrepared(sqlite3* db, const char* insert, int count) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, insert, -1, &raw, nullptr) != SQLITE_OK) throwSqliteError(db, "prepare");
    const SqliteStmt stmt(raw);
    const std::vector<Row>& all = rows(count);
    for (int start = 0; start < count; start += kPerTransaction) {
        execSqlite(db, "BEGIN");
        for (int i = start; i < std::min(count, start + kPerTransaction); ++i) {
            bindRow(raw, all[i]);
            if (sqlite3_step(raw) != SQLITE_DONE) throwSqliteError(db, "insert");
            sqlite3_reset(raw);
        }
        execSqlite(db, "COMMIT");
    }
}

// Like for like: the settings the application's own connection runs with.
SqliteDb openKeyed(const QString& path) {
    SqliteDb db = openSqlite(path, kKey.toUtf8());
    queryText(db.get(), "PRAGMA journal_mode = WAL");
    execSqlite(db.get(), SyncDatabase::kPageCacheSql);
    return db;
}

void rawSqlCipher(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        SqliteDb db = openKeyed(dir.filePath(QStringLiteral("raw.sqlite")));
        execSqlite(db.get(), createTableSql(kTable).toUtf8().constData());
        state.ResumeTiming();
        writePrepared(db.get(), kInsert, count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void extensionView(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray schema = syncSchemaJson({kTable});
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        SqliteDb db = openKeyed(dir.filePath(QStringLiteral("view.sqlite")));
        SyncExtension::load(db.get());
        execSqlite(db.get(), "BEGIN; SELECT powersync_init(); COMMIT;");
        execSqlite(db.get(), ("BEGIN; SELECT powersync_replace_schema('" + schema + "'); COMMIT;").constData());
        execSqlite(db.get(), "PRAGMA recursive_triggers = TRUE");
        state.ResumeTiming();
        writePrepared(db.get(), kInsertOrReplace, count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void appDatabase(benchmark::State& state) {
    const int count = int(state.range(0));
    // The maps a data-access class hands over, made before the clock runs.
    std::vector<QVariantMap> maps;
    maps.reserve(count);
    for (const Row& row : rows(count)) {
        maps.push_back({{QStringLiteral("id"), QString::fromUtf8(row.id)},
                        {QStringLiteral("label"), QString::fromUtf8(row.label)},
                        {QStringLiteral("amount"), row.amount},
                        {QStringLiteral("weight"), row.weight},
                        {QStringLiteral("created_at"), row.createdAt},
                        {QStringLiteral("note"), QString::fromUtf8(row.note)}});
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<SyncDatabase> synced =
            QCoro::waitFor(SyncDatabase::open(dir.filePath(QStringLiteral("app.sqlite")), kKey, {kTable}));
        const AppDatabase db(*synced);
        state.ResumeTiming();
        for (int start = 0; start < count; start += kPerTransaction) {
            auto batch = [&maps, start, count](AppDatabase tx) -> QCoro::Task<void> {
                for (int i = start; i < std::min(count, start + kPerTransaction); ++i) {
                    co_await tx.insert(QStringLiteral("bench_rows"), maps[i]);
                }
            };
            QCoro::waitFor(db.transaction(std::move(batch)));
        }
        state.PauseTiming();
        QCoro::waitFor(synced->close());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void registerWays(int count) {
    const std::pair<const char*, void (*)(benchmark::State&)> ways[] = {
        {"raw_sqlcipher_table", rawSqlCipher}, {"extension_view_prepared", extensionView}, {"app_database_client", appDatabase}};
    for (const auto& [name, run] : ways) {
        benchmark::RegisterBenchmark(name, run)->Arg(count)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    }
}

// Reports as usual and remembers each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) timesMs_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& prefix) const {
        for (const auto& [name, ms] : timesMs_) {
            if (name.rfind(prefix, 0) == 0) return ms;
        }
        return 0;
    }

private:
    std::map<std::string, double> timesMs_;
};

}  // namespace
}  // namespace tarvesk

namespace tarvesk {
namespace {

constexpr int kDefaultRounds = 5;
const char* const kWays[] = {"raw_sqlcipher_table", "extension_view_prepared", "app_database_client"};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One way in a child process of this program; its time per iteration (ms), 0 when it failed.
double runOneWay(const QString& program, const char* way, int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--benchmark_filter=^%1").arg(QLatin1String(way)), QStringLiteral("--one-way"),
                          QStringLiteral("--rows=%1").arg(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) return 0;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("one-way ms: ");
    return at < 0 ? 0 : out.mid(at + 12).split('\n').first().toDouble();
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = std::max(1, tarvesk::bench::takeIntArgument(argc, argv, "--rows=", tarvesk::kDefaultRows));
    const int rounds = std::max(1, tarvesk::bench::takeIntArgument(argc, argv, "--rounds=", tarvesk::kDefaultRounds));
    const bool oneWay = QCoreApplication::arguments().contains(QStringLiteral("--one-way"));
    if (!oneWay) {
        // The parent: every way in turn, round after round, each in a fresh process.
        std::map<std::string, std::vector<double>> times;
        for (int round = 0; round < rounds; ++round) {
            for (const char* way : tarvesk::kWays) {
                const double ms = tarvesk::runOneWay(QCoreApplication::applicationFilePath(), way, count);
                if (ms <= 0) {
                    std::printf("%s failed\n", way);
                    return 1;
                }
                times[way].push_back(ms);
                std::printf("round %d  %-26s %9.1f ms\n", round + 1, way, ms);
                std::fflush(stdout);
            }
        }
        const double raw = tarvesk::median(times["raw_sqlcipher_table"]);
        const double view = tarvesk::median(times["extension_view_prepared"]);
        const double layered = tarvesk::median(times["app_database_client"]);
        std::printf("\nmedians of %d rounds: raw table %.1f ms, extension view %.1f ms, AppDatabase client %.1f ms\n",
                    rounds, raw, view, layered);
        std::printf("extension view / raw table:        %.2fx\n", view / raw);
        std::printf("AppDatabase client / extension view: %.3fx (%+.1f%%)\n", layered / view, (layered / view - 1) * 100);
        for (const auto& [way, list] : times) {
            std::printf("  %-26s", way.c_str());
            for (const double ms : list) std::printf(" %8.1f", ms);
            std::printf("\n");
        }
        return 0;
    }
    // A child: the one way its filter names.
    std::vector<char*> args(argv, argv + argc);
    args.erase(std::remove_if(args.begin(), args.end(), [](const char* a) { return std::string(a) == "--one-way"; }),
               args.end());
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    tarvesk::rows(count);  // made once, outside every measurement
    tarvesk::registerWays(count);
    tarvesk::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* way : tarvesk::kWays) {
        const double ms = reporter.time(way);
        if (ms > 0) std::printf("one-way ms: %.3f\n", ms);
    }
    return 0;
}
