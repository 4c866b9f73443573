/*
 * Runs every use of one SQLite connection on a dedicated database thread, while callers await the
 * result as coroutines. A job first takes a turn on the lock, runs on the thread, and comes back
 * with the set of tables the extension saw change. Those names mark the matching watches dirty,
 * and a zero-interval timer then reruns the dirty ones together and hands their rows to the
 * handlers. Opening prepares the key, extension, schema and update hooks before the object exists;
 * closing stops the sync connection first, then waits for the last turn.
 */
#include "base/data/sync/sync_database.h"

#include "base/core/errors/app_errors.h"
#include "base/data/sqlite/sqlcipher_key.h"
#include "base/data/sync/crud_completion.h"
#include "base/data/sync/sync_schema_json.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace tarvesk {

namespace {

const QString kUpdatedTables = QStringLiteral("SELECT powersync_update_hooks('get') AS tables");
// The extension stores a table X in ps_data__X (or ps_data_local__X when local-only) behind the view X.
QString viewName(const QString& table) {
    // The two prefixes differ after "ps_data_", so neither test can catch the other's names:
    // ps_data__notes becomes notes and ps_data_local__drafts becomes drafts. A name with neither
    // prefix is returned unchanged, so plain tables can be watched as well.
    static const QString synced = QStringLiteral("ps_data__");
    static const QString local = QStringLiteral("ps_data_local__");
    if (table.startsWith(local)) return table.mid(local.size());
    if (table.startsWith(synced)) return table.mid(synced.size());
    return table;
}

// Turns a ps_crud row into an entry: the row's own columns give the queue id and the transaction,
// while the JSON in its data column gives the operation, table, row id and values. Missing JSON
// keys become empty strings or an empty map rather than errors.
CrudEntry crudEntryOf(const SqlRow& row) {
    const QJsonObject data = QJsonDocument::fromJson(row.value(QStringLiteral("data")).toString().toUtf8()).object();
    CrudEntry entry;
    entry.clientId = row.value(QStringLiteral("id")).toLongLong();
    const QVariant tx = row.value(QStringLiteral("tx_id"));
    // Left empty for a row without a transaction id; nextCrudTransaction then treats the entry as
    // a transaction of its own.
    if (tx.isValid()) entry.transactionId = tx.toLongLong();
    const QString op = data.value(QLatin1String("op")).toString();
    // Anything other than PATCH or DELETE, a missing op included, is read as a Put.
    entry.op = op == QLatin1String("PATCH")    ? CrudEntry::Op::Patch
               : op == QLatin1String("DELETE") ? CrudEntry::Op::Delete
                                               : CrudEntry::Op::Put;
    entry.table = data.value(QLatin1String("type")).toString();
    entry.id = data.value(QLatin1String("id")).toString();
    entry.data = data.value(QLatin1String("data")).toObject().toVariantMap();
    return entry;
}

QJsonObject offlineStatus(SqliteConnection& connection) {
    const QString core = firstText(connection.select(QStringLiteral("SELECT powersync_offline_sync_status()")));
    return QJsonDocument::fromJson(core.toUtf8()).object();
}

// After a statement or transaction that may have committed changes: the tables the extension saw change
// since it was last asked, as view names.
QSet<QString> changedTables(SqliteConnection& connection, qint64 changesBefore, bool force) {
    // Inside an open transaction the changes may still be rolled back, so nothing is asked and the
    // extension keeps its names for a later call.
    if (!connection.isOpen() || connection.inTransaction()) return {};
    // Spares plain reads the extra query: a counter of 10 before and 10 after means no row was
    // written. With force the counter is ignored and the extension is asked regardless.
    if (!force && connection.totalChanges() == changesBefore) return {};
    // The extension answers only with what changed since the previous question, so the names
    // returned here have to reach markChanged; a later call would not repeat them.
    const QJsonArray names = QJsonDocument::fromJson(firstText(connection.select(kUpdatedTables)).toUtf8()).array();
    QSet<QString> tables;
    for (const QJsonValue& name : names) tables.insert(viewName(name.toString()));
    return tables;
}

// The tables a statement reads, found from its plan.
QStringList tablesRead(SqliteConnection& connection, const QString& sql, const QVariantList& args) {
    QStringList roots;
    // EXPLAIN lists the statement's bytecode without running it. Each OpenRead step opens one
    // b-tree, with its root page in p2 and the database's index in p3, where 0 is the main
    // database.
    for (const SqlRow& step : connection.select(QStringLiteral("EXPLAIN ") + sql, args)) {
        if (step.value(QStringLiteral("opcode")).toString() == QLatin1String("OpenRead") &&
            step.value(QStringLiteral("p3")).toLongLong() == 0) {
            roots.append(step.value(QStringLiteral("p2")).toString());
        }
    }
    QStringList tables;
    // Root pages 4 and 9 become the JSON array [4,9], which json_each unfolds so that one bound
    // parameter carries any number of pages. An index's row in sqlite_master names its table in
    // tbl_name, so a query answered from an index alone still finds the table, and DISTINCT merges
    // a table with its indexes. Without pages the array is [] and no table is found.
    const SqlRows found = connection.select(
        QStringLiteral(
            "SELECT DISTINCT tbl_name FROM sqlite_master WHERE rootpage IN (SELECT value FROM json_each(?))"),
        {QStringLiteral("[") + roots.join(QLatin1Char(',')) + QStringLiteral("]")});
    for (const SqlRow& row : found) tables.append(viewName(row.value(QStringLiteral("tbl_name")).toString()));
    return tables;
}

// One watch run as it crosses to the database thread and back.
struct WatchRun {
    QString sql;
    QVariantList args;
    bool findTables = false;
    QStringList tables;
    SqlRows rows;
    std::exception_ptr failure;
};

// A connection with the extension, past its first read: a wrong key or a damaged file fails here.
std::unique_ptr<SqliteConnection> readableConnection(const QString& path, const QByteArray& key,
                                                     const QString& extensionPath) {
    // SQLite does not read the file when it opens it, so the constructor alone proves nothing
    // about the key. Switching the journal mode has to read the database header, which makes a
    // wrong key surface as an exception here, where keyedConnection can react to it.
    auto connection = std::make_unique<SqliteConnection>(path, key);
    SyncExtension::load(connection->handle(), extensionPath);
    connection->select(QStringLiteral("PRAGMA journal_mode = WAL"));
    return connection;
}

// Extended result codes keep the primary code in their low byte, so the mask makes every variant
// of SQLITE_NOTADB match.
bool notADatabase(const SqliteError& error) { return (error.code() & 0xff) == SQLITE_NOTADB; }

// Under the key's raw form when it has one. A file made before that was keyed by the key's text as a
// passphrase: it is opened that way once and rekeyed, so that later opens skip the stretching.
std::unique_ptr<SqliteConnection> keyedConnection(const QString& path, const QByteArray& key,
                                                  const QString& extensionPath) {
    const QByteArray raw = SqlCipherKey::rawForm(key);
    // A key without a raw form has just one way to be opened, so there is nothing to try twice or
    // to rekey.
    if (raw.isEmpty()) return readableConnection(path, key, extensionPath);
    try {
        return readableConnection(path, raw, extensionPath);
    } catch (const SqliteError& error) {
        // Just the "not a database" failure suggests the other key form. Other failures, such as a
        // file that cannot be opened, go to the caller instead of starting a rekey.
        if (!notADatabase(error)) throw;
    }
    // If the key is simply wrong, this second attempt throws too, and the file is not rekeyed.
    std::unique_ptr<SqliteConnection> keyedByText = readableConnection(path, key, extensionPath);
    SqlCipherKey::rekey(keyedByText->handle(), raw);
    // The old connection is closed before the file is opened again, so the new one starts from the
    // rekeyed file with no other connection of this function on it.
    keyedByText.reset();
    try {
        return readableConnection(path, raw, extensionPath);
    } catch (const SqliteError& error) {
        if (!notADatabase(error)) throw;
    }
    // The rewrite did not take: the file is still the passphrase's.
    return readableConnection(path, key, extensionPath);
}

// The opening, on the database thread.
std::unique_ptr<SqliteConnection> openHere(const QString& path, const QByteArray& key, const QByteArray& schema,
                                           const QString& extensionPath) {
    // Checked before the file is touched, so a missing extension never creates an empty database.
    SyncExtension::verify(extensionPath);
    std::unique_ptr<SqliteConnection> connection = keyedConnection(path, key, extensionPath);
    // The extension's own tables have to exist before the schema can be replaced, so this is
    // committed first in a transaction of its own.
    connection->executeScript("BEGIN; SELECT powersync_init(); COMMIT;");
    connection->execute(QStringLiteral("BEGIN"));
    try {
        // The schema is applied as a whole or not at all: a failure rolls back and is rethrown,
        // and the connection is then destroyed on the way out.
        connection->select(QStringLiteral("SELECT powersync_replace_schema(?)"), {QString::fromUtf8(schema)});
        connection->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite ends the transaction by itself after some errors, and a ROLLBACK without one
        // would throw and hide the original failure.
        if (connection->inTransaction()) connection->execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    connection->executeScript("PRAGMA recursive_triggers = TRUE");
    connection->executeScript(SyncDatabase::kPageCacheSql);
    // Installed last, after the setup has done its writes. changedTables depends on these hooks:
    // without them it would have no names to report and watches would not rerun.
    connection->select(QStringLiteral("SELECT powersync_update_hooks('install')"));
    return connection;
}

}  // namespace

// Gives the same spellings that crudEntryOf reads from the queue. A value outside the enum yields
// an empty string.
QString CrudEntry::opName(Op op) {
    switch (op) {
    case Op::Put: return QStringLiteral("PUT");
    case Op::Patch: return QStringLiteral("PATCH");
    case Op::Delete: return QStringLiteral("DELETE");
    }
    return {};
}

// State of one watch, shared between the list of watches and a run in progress; the caller's
// handle holds it weakly. A run moves it from dirty to running, and a change that arrives during
// the run sets dirty again, so both flags can be true at once. cancelled outlives removal from the
// list, which is how a run already under way learns not to call the handlers.
struct SyncDatabase::Watch {
    QString sql;
    QVariantList args;
    QSet<QString> tables;
    bool tablesKnown = false;
    ResultHandler onResult;
    ErrorHandler onError;
    bool dirty = true;
    bool running = false;  // run, its results not yet handed over
    bool cancelled = false;
};

// A job's value with the tables it changed, which reach the watches whether it failed or not.
template <typename T>
struct SyncDatabase::Outcome {
    // A void job stores a bool instead, since an optional cannot hold void. It stays empty when
    // the job threw.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    QSet<QString> changed;
};

// The parameters are taken by value because the coroutine is suspended while the database thread
// works, and references could dangle by then. The object is built only after everything succeeded,
// so a failed opening throws here and no half-open database is ever returned.
QCoro::Task<std::unique_ptr<SyncDatabase>> SyncDatabase::open(QString path, QString key, QList<TableDefinition> schema,
                                                              QString extensionPath) {
    const QByteArray schemaJson = syncSchemaJson(schema);
    const QByteArray keyBytes = key.toUtf8();
    auto thread = std::make_unique<DatabaseThread>(QStringLiteral("session database"));
    // Carries the connection and the first status back together, so the constructor can publish a
    // status without another trip to the thread.
    struct Opened {
        std::unique_ptr<SqliteConnection> connection;
        QJsonObject core;
    };
    // Named first: see the README, "Developing" (coroutines under GCC 12).
    auto work = [path, keyBytes, schemaJson, extensionPath] {
        std::unique_ptr<SqliteConnection> connection = openHere(path, keyBytes, schemaJson, extensionPath);
        const QJsonObject core = offlineStatus(*connection);
        return Opened{std::move(connection), core};
    };
    Opened opened = co_await thread->run(std::move(work));
    co_return std::make_unique<SyncDatabase>(OpenedTag{}, std::move(thread), std::move(opened.connection), opened.core);
}

SyncDatabase::SyncDatabase(OpenedTag, std::unique_ptr<DatabaseThread> thread,
                           std::unique_ptr<SqliteConnection> connection, const QJsonObject& coreStatus)
    : connection_(std::move(connection)),
      thread_(std::move(thread)),
      coreStatus_(coreStatus) {
    watchTimer_.setSingleShot(true);
    // An interval of zero fires on the next pass of the event loop, so several changes marked in
    // one pass lead to a single round of runs.
    watchTimer_.setInterval(0);
    QObject::connect(&watchTimer_, &QTimer::timeout, this, &SyncDatabase::runDirtyWatches);
    // Picks up the round that runDirtyWatches put off because a turn was running. The flag is
    // cleared before scheduling, so a round that is put off again can set it anew.
    lock_.setOnIdle([this] {
        if (watchesWaiting_) {
            watchesWaiting_ = false;
            scheduleWatches();
        }
    });
    status_ = SyncStatus::fromCore(coreStatus_, false);
}

SyncDatabase::~SyncDatabase() {
    // The callback captures this object, so it is removed before anything else is torn down.
    lock_.setOnIdle({});
    for (const auto& watch : std::as_const(watches_)) watch->cancelled = true;
    thread_->stop();
}

// The gate for calls from outside. It throws once the database is closed, and also on the database
// thread, where waiting for a turn would mean waiting for the very transaction that is calling.
SqliteConnection* SyncDatabase::openConnection() const {
    if (closed_) throw StateError(QStringLiteral("The database is closed."));
    if (thread_->isCurrent()) {
        throw StateError(QStringLiteral("The database is called from inside its own transaction; use its context."));
    }
    return connection_.get();
}

template <typename Work>
auto SyncDatabase::inTurn(Work work, bool force) -> QCoro::Task<std::invoke_result_t<Work&, SqliteConnection&>> {
    using T = std::invoke_result_t<Work&, SqliteConnection&>;
    openConnection();  // before waiting: from inside a body, the turn would never come
    AsyncLock::Guard turn = co_await lock_.acquire();
    // Checked again because close() may have held the turn while this call was waiting; the wait
    // then ends in an exception rather than in use of a closed connection.
    SqliteConnection* const connection = openConnection();
    auto job = [connection, work = std::move(work), force]() mutable {
        Outcome<T> outcome;
        const qint64 before = connection->totalChanges();
        // The exception is kept instead of leaving the job, so that the changed tables are still
        // collected after a failure. It is rethrown on the caller's side once the watches have
        // been marked.
        try {
            if constexpr (std::is_void_v<T>) {
                work(*connection);
                outcome.value = true;
            } else {
                outcome.value.emplace(work(*connection));
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        outcome.changed = changedTables(*connection, before, force);
        return outcome;
    };
    Outcome<T> outcome = co_await thread_->run(std::move(job));
    // Runs back on the awaiting side, where the list of watches may be touched. The turn is still
    // held, but the runs start from the timer and so do not collide with it here.
    markChanged(outcome.changed);
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*outcome.value);
        co_return value;
    }
}

QCoro::Task<void> SyncDatabase::execute(QString sql, QVariantList args) {
    auto work = [sql, args](SqliteConnection& connection) { connection.execute(sql, args); };
    // Forced, so the extension is asked for changed tables even if the connection's change counter
    // did not move.
    co_await inTurn(std::move(work), true);
}

QCoro::Task<void> SyncDatabase::warm(QList<SqlStatement> reads) {
    auto work = [reads](SqliteConnection& connection) {
        // The rows are stepped through and dropped: the point is the reading itself, which brings
        // the pages into the cache for later queries.
        const SqlRowVisitor ignore = [](const SqlRowView&) {};
        for (const SqlStatement& read : reads) connection.forEachRow(read.sql, read.args, ignore);
    };
    co_await inTurn(std::move(work), false);
}

QCoro::Task<SqlRows> SyncDatabase::getAll(QString sql, QVariantList args) {
    auto work = [sql, args](SqliteConnection& connection) { return connection.select(sql, args); };
    // Not forced: a pure select leaves the counter alone and costs no extra query, while a
    // statement that writes and returns rows moves it and is still noticed.
    co_return co_await inTurn(std::move(work), false);
}

QCoro::Task<void> SyncDatabase::runTransaction(std::function<QCoro::Task<void>(WriteContext&)> body) {
    SqliteConnection* const connection = openConnection();
    // Filled on the database thread once the transaction is over; read here after it.
    auto changed = std::make_shared<QSet<QString>>();
    // The 0 is not looked at, because force skips the comparison of counters. The set is held by a
    // shared pointer so that the callback and this coroutine see the same one, however the
    // callback is copied.
    std::function<void()> afterEnd = [connection, changed] { *changed = changedTables(*connection, 0, true); };
    std::exception_ptr failure;
    try {
        co_await runWriteTransaction(lock_, *thread_, *connection, std::move(body), std::move(afterEnd));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after a failure too, so names collected at the transaction's end are not lost; the
    // failure is rethrown afterwards.
    markChanged(*changed);
    if (failure) std::rethrow_exception(failure);
}

void SyncDatabase::markChanged(const QSet<QString>& tables) {
    if (tables.isEmpty()) return;
    bool any = false;
    for (const auto& watch : std::as_const(watches_)) {
        // Names are compared as view names on both sides, so one shared name is enough: a watch on
        // {notes, tags} is marked by a change to {tags, users}.
        if (watch->cancelled || !watch->tables.intersects(tables)) continue;
        watch->dirty = true;
        any = true;
    }
    if (any) scheduleWatches();
}

void SyncDatabase::scheduleWatches() {
    if (!watchTimer_.isActive()) watchTimer_.start();
}

WatchHandle SyncDatabase::watch(QString sql, QVariantList args, QStringList tables, ResultHandler onResult,
                                ErrorHandler onError, WatchStart start) {
    // A clean start has no first run to find the tables from.
    if (start == WatchStart::Clean && tables.isEmpty()) {
        throw ArgumentError(QStringLiteral("A watch that starts clean names its tables."));
    }
    auto watch = std::make_shared<Watch>();
    watch->sql = std::move(sql);
    watch->args = std::move(args);
    // Names given by the caller replace the search through the query plan, so a change to a table
    // left out of the list does not rerun the watch.
    for (const QString& table : std::as_const(tables)) watch->tables.insert(table.trimmed());
    watch->tablesKnown = !tables.isEmpty();
    watch->onResult = std::move(onResult);
    watch->onError = std::move(onError);
    // A clean watch waits for the first change to one of its tables; the other start runs once
    // soon after this call returns.
    watch->dirty = start == WatchStart::Soon;
    watches_.append(watch);
    if (watch->dirty) scheduleWatches();
    // The handle may outlive both the watch and the database: the weak pointer covers the first
    // and the QPointer the second. Cancelling sets the flag before removing the watch, because a
    // round under way keeps its own reference to it.
    return WatchHandle([weak = std::weak_ptr<Watch>(watch), self = QPointer<SyncDatabase>(this)] {
        const std::shared_ptr<Watch> watch = weak.lock();
        if (!watch) return;
        watch->cancelled = true;
        if (self) self->watches_.removeOne(watch);
    });
}

// True while a result for one of these tables is still to come. A watch that has run but not yet
// handed over its rows counts as well, which is why running is checked beside dirty.
bool SyncDatabase::watchRunDue(const QStringList& tables) const {
    for (const auto& watch : watches_) {
        if (watch->cancelled || !(watch->dirty || watch->running)) continue;
        for (const QString& table : tables) {
            if (watch->tables.contains(table)) return true;
        }
    }
    return false;
}

QCoro::Task<void> SyncDatabase::runDirtyWatches() {
    if (closed_) co_return;
    if (lock_.isLocked()) {
        watchesWaiting_ = true;  // a turn is running; the runs wait for its end
        co_return;
    }
    QList<std::shared_ptr<Watch>> due;
    QList<WatchRun> runs;
    for (const auto& watch : std::as_const(watches_)) {
        if (watch->cancelled || !watch->dirty) continue;
        // Cleared before the run rather than after it, so a change made while the rows are on
        // their way back marks the watch again and is not swallowed.
        watch->dirty = false;
        watch->running = true;
        due.append(watch);
        runs.append(WatchRun{watch->sql, watch->args, !watch->tablesKnown, {}, {}, {}});
    }
    if (due.isEmpty()) co_return;
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection* const connection = connection_.get();
    // All due queries share one job and one turn, so no other job of this database can write
    // between them. A failing query keeps its exception in its own run and the others still go
    // ahead.
    auto job = [connection, runs = std::move(runs)]() mutable {
        for (WatchRun& run : runs) {
            try {
                if (run.findTables) run.tables = tablesRead(*connection, run.sql, run.args);
                run.rows = connection->select(run.sql, run.args);
            } catch (...) {
                run.failure = std::current_exception();
            }
        }
        return std::move(runs);
    };
    const QList<WatchRun> done = co_await thread_->run(std::move(job));
    // Released before the handlers run, so that what they start on the database can get its turn
    // without waiting for the remaining handlers.
    turn.release();
    // Handlers may cancel watches, start others or close the database: each looks at its own watch.
    for (qsizetype i = 0; i < due.size(); ++i) {
        const std::shared_ptr<Watch>& watch = due.at(i);
        const WatchRun& run = done.at(i);
        watch->running = false;
        if (run.findTables && !run.failure) {
            watch->tables = QSet<QString>(run.tables.begin(), run.tables.end());
            watch->tablesKnown = true;
        }
        // Asked afresh for each watch, because an earlier handler in this loop may have cancelled
        // it or closed the database.
        if (watch->cancelled || closed_) continue;
        if (!run.failure) {
            if (watch->onResult) watch->onResult(run.rows);
        } else if (watch->onError) {
            watch->onError(run.failure);
        }
    }
}

// Reads the oldest queued transaction without removing it, so asking again before
// completeCrudTransaction gives the same one. With rows 7 and 8 in transaction 3 and row 9 in
// transaction 4, it returns rows 7 and 8.
QCoro::Task<std::optional<CrudTransaction>> SyncDatabase::nextCrudTransaction() {
    auto work = [](SqliteConnection& connection) -> std::optional<CrudTransaction> {
        const SqlRows first =
            connection.select(QStringLiteral("SELECT id, tx_id, data FROM ps_crud ORDER BY id LIMIT 1"));
        if (first.isEmpty()) return std::nullopt;
        CrudTransaction transaction;
        const CrudEntry head = crudEntryOf(first.first());
        transaction.transactionId = head.transactionId;
        // Without a transaction id there is nothing to group by, so the single entry is returned
        // alone.
        if (!head.transactionId) {
            transaction.entries.append(head);
            return transaction;
        }
        const SqlRows rows = connection.select(
            QStringLiteral("SELECT id, tx_id, data FROM ps_crud WHERE tx_id = ? ORDER BY id"), {*head.transactionId});
        for (const SqlRow& row : rows) transaction.entries.append(crudEntryOf(row));
        return transaction;
    };
    co_return co_await inTurn(std::move(work), false);
}

QCoro::Task<void> SyncDatabase::completeCrudTransaction(CrudTransaction transaction,
                                                        std::optional<QString> writeCheckpoint) {
    auto removeUploaded = [transaction, writeCheckpoint](WriteContext& tx) -> QCoro::Task<void> {
        // The qualified name picks the free function; unqualified, the member of the same name
        // would be found.
        tarvesk::completeCrudTransaction(tx, transaction, writeCheckpoint);
        co_return;
    };
    co_await writeTransaction(std::move(removeUploaded));
}

QCoro::Task<void> SyncDatabase::connect(SyncConnector& connector, QJsonObject parameters, SyncOptions options) {
    // Ends a previous connection first, so two never run side by side. The open check follows it,
    // because the database may have been closed during that wait.
    co_await disconnect();
    openConnection();
    sync_ = std::make_unique<SyncConnection>(*this, connector, std::move(parameters), options);
    sync_->start();
}

QCoro::Task<void> SyncDatabase::disconnect() {
    if (!sync_) co_return;
    // The loops hold references to this database and to the connection object, so the object is
    // destroyed only after they have ended.
    co_await sync_->stop();
    sync_.reset();
}

QCoro::Task<void> SyncDatabase::disconnectAndClear(LocalRows local) {
    // With the loops stopped, no received line can write data back after the clear.
    co_await disconnect();
    auto clear = [local](WriteContext& tx) -> QCoro::Task<void> {
        // Flag 1 of the extension's clear: the local-only tables too.
        const int flags = local == LocalRows::removed ? 1 : 0;
        tx.getAllNow(QStringLiteral("SELECT powersync_clear(?)"), {flags});
        co_return;
    };
    co_await writeTransaction(std::move(clear));
    auto read = [](SqliteConnection& connection) { return offlineStatus(connection); };
    // The clear changes what the extension knows about past syncs, so its status is read again and
    // published if it differs.
    applyCoreStatus(co_await inTurn(std::move(read), false));
}

QCoro::Task<SyncDatabase::ControlAnswer> SyncDatabase::timedControl(QString op, QVariant payload) {
    auto call = [op, payload](WriteContext& tx) -> QCoro::Task<ControlAnswer> {
        // Started inside the transaction body, so the time spent waiting for a turn and committing
        // is not counted.
        QElapsedTimer inside;
        inside.start();
        ControlAnswer answer{firstText(tx.getAllNow(kSyncControlSql, {op, payload})), 0};
        answer.insideNs = inside.nsecsElapsed();
        co_return answer;
    };
    co_return co_await writeTransaction(std::move(call));
}

QCoro::Task<SyncDatabase::LineAnswers> SyncDatabase::controlLines(QList<StreamLine> lines) {
    auto call = [lines = std::move(lines)](WriteContext& tx) -> QCoro::Task<LineAnswers> {
        static const QString lineText = QStringLiteral("line_text");
        static const QString savepoint = QStringLiteral("SAVEPOINT line");
        static const QString release = QStringLiteral("RELEASE line");
        static const QString undo = QStringLiteral("ROLLBACK TO line");
        static const QLatin1String close("CloseSyncStream");
        QElapsedTimer inside;
        inside.start();
        LineAnswers answers;
        for (const StreamLine& line : lines) {
            // A savepoint for each line lets one bad line be undone without losing those before
            // it. If the third of five fails, the first two are committed with their answers,
            // failure is set, and the last two are not passed in.
            tx.executeNow(savepoint);
            QJsonArray answer;
            try {
                const QString text =
                    firstText(tx.getAllNow(kSyncControlSql, {lineText, QString::fromUtf8(line.bytes())}));
                answer = QJsonDocument::fromJson(text.toUtf8()).array();
                tx.executeNow(release);
            } catch (...) {
                answers.failure = std::current_exception();
                try {
                    tx.executeNow(undo);
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still
                    // has to be released.
                    tx.executeNow(release);
                } catch (...) {
                    // The failure ended the whole transaction: nothing of it is kept.
                    std::rethrow_exception(answers.failure);
                }
                break;
            }
            // Answers are in the order of the lines, and there may be fewer of them than lines
            // after a failure or a close.
            answers.answers.append(answer);
            const bool closes = std::any_of(answer.begin(), answer.end(), [](const QJsonValue& instruction) {
                return instruction.toObject().contains(close);
            });
            // The closing line's answer is kept, but the lines behind it belong to a stream the
            // extension wants closed and are not passed in.
            if (closes) break;
        }
        answers.insideNs = inside.nsecsElapsed();
        co_return answers;
    };
    co_return co_await writeTransaction(std::move(call));
}

QCoro::Task<QString> SyncDatabase::control(QString op, QVariant payload) {
    const ControlAnswer answer = co_await timedControl(std::move(op), std::move(payload));
    co_return answer.text;
}

void SyncDatabase::applyCoreStatus(const QJsonObject& core) {
    coreStatus_ = core;
    // The extension's status and the uploading flag come from different sources, so each setter
    // rebuilds the status with the other's last value.
    updateStatus(SyncStatus::fromCore(coreStatus_, status_.uploading));
}

void SyncDatabase::setUploading(bool uploading) { updateStatus(SyncStatus::fromCore(coreStatus_, uploading)); }

void SyncDatabase::updateStatus(const SyncStatus& status) {
    // An equal status emits nothing. The new one is stored before the signal, so a slot that asks
    // for the status sees it.
    if (status == status_) return;
    status_ = status;
    emit statusChanged(status_);
}

QCoro::Task<void> SyncDatabase::close() {
    // Comes before the lock: the sync loops take turns on it too, so holding it while waiting for
    // them to end could wait forever.
    co_await disconnect();
    AsyncLock::Guard turn = co_await lock_.acquire();
    for (const auto& watch : std::as_const(watches_)) watch->cancelled = true;
    watches_.clear();
    watchTimer_.stop();
    // A second close gets its turn after the first and stops here.
    if (closed_) co_return;
    // Set while the turn is held, so callers still queued for the lock meet the closed check in
    // inTurn when theirs comes.
    closed_ = true;
    SqliteConnection* const connection = connection_.get();
    auto job = [connection] { connection->close(); };
    co_await thread_->run(std::move(job));
    // Nothing else is queued: the turn kept every other job back.
    thread_->stop();
}

}  // namespace tarvesk
