#include "base/data/sync/sync_database.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/sync/crud_completion.h"
#include "base/data/sync/sync_schema_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace tarvesk {

namespace {

const QString kUpdatedTables = QStringLiteral("SELECT powersync_update_hooks('get') AS tables");
const QString kControl = QStringLiteral("SELECT CAST(powersync_control(?, ?) AS TEXT) AS r");

// The extension stores a table X in ps_data__X (or ps_data_local__X when local-only) behind the view X.
QString viewName(const QString& table) {
    static const QString synced = QStringLiteral("ps_data__");
    static const QString local = QStringLiteral("ps_data_local__");
    if (table.startsWith(local)) return table.mid(local.size());
    if (table.startsWith(synced)) return table.mid(synced.size());
    return table;
}

QString textOf(const SqlRows& rows) { return rows.isEmpty() ? QString() : rows.first().first().toString(); }

CrudEntry crudEntryOf(const SqlRow& row) {
    const QJsonObject data = QJsonDocument::fromJson(row.value(QStringLiteral("data")).toString().toUtf8()).object();
    CrudEntry entry;
    entry.clientId = row.value(QStringLiteral("id")).toLongLong();
    const QVariant tx = row.value(QStringLiteral("tx_id"));
    if (tx.isValid()) entry.transactionId = tx.toLongLong();
    const QString op = data.value(QLatin1String("op")).toString();
    entry.op = op == QLatin1String("PATCH")    ? CrudEntry::Op::Patch
               : op == QLatin1String("DELETE") ? CrudEntry::Op::Delete
                                               : CrudEntry::Op::Put;
    entry.table = data.value(QLatin1String("type")).toString();
    entry.id = data.value(QLatin1String("id")).toString();
    entry.data = data.value(QLatin1String("data")).toObject().toVariantMap();
    return entry;
}

// Everything the slow part of opening touches is made and owned here until it is handed back.
std::shared_ptr<SqliteConnection> openOnWorker(const QString& path, const QByteArray& key, const QByteArray& schema,
                                               const QString& extensionPath) {
    // Checked before the file is touched, so a missing extension never creates an empty database.
    SyncExtension::verify(extensionPath);
    auto connection = std::make_shared<SqliteConnection>(path, key);
    SyncExtension::load(connection->handle(), extensionPath);
    // The first read derives the key and fails here for a wrong key or a damaged file.
    connection->select(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection->executeScript("BEGIN; SELECT powersync_init(); COMMIT;");
    connection->execute(QStringLiteral("BEGIN"));
    try {
        connection->select(QStringLiteral("SELECT powersync_replace_schema(?)"), {QString::fromUtf8(schema)});
        connection->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        if (connection->inTransaction()) connection->execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    connection->executeScript("PRAGMA recursive_triggers = TRUE");
    connection->executeScript(SyncDatabase::kPageCacheSql);
    connection->select(QStringLiteral("SELECT powersync_update_hooks('install')"));
    return connection;
}

}  // namespace

QString CrudEntry::opName(Op op) {
    switch (op) {
    case Op::Put: return QStringLiteral("PUT");
    case Op::Patch: return QStringLiteral("PATCH");
    case Op::Delete: return QStringLiteral("DELETE");
    }
    return {};
}

struct SyncDatabase::Watch {
    QString sql;
    QVariantList args;
    QSet<QString> tables;
    bool tablesKnown = false;
    ResultHandler onResult;
    ErrorHandler onError;
    bool dirty = true;
    bool cancelled = false;
};

QCoro::Task<std::unique_ptr<SyncDatabase>> SyncDatabase::open(QString path, QString key, QList<TableDefinition> schema,
                                                              QString extensionPath) {
    const QByteArray schemaJson = syncSchemaJson(schema);
    const QByteArray keyBytes = key.toUtf8();
    // Named first: see the README, "Developing" (coroutines under GCC 12).
    auto work = [path, keyBytes, schemaJson, extensionPath] {
        return openOnWorker(path, keyBytes, schemaJson, extensionPath);
    };
    std::shared_ptr<SqliteConnection> opened = co_await runOffMainThread(std::move(work));
    // The worker is done with it; the connection now belongs to this thread alone.
    auto connection = std::make_unique<SqliteConnection>(std::move(*opened));
    co_return std::make_unique<SyncDatabase>(OpenedTag{}, std::move(connection));
}

SyncDatabase::SyncDatabase(OpenedTag, std::unique_ptr<SqliteConnection> connection)
    : connection_(std::move(connection)) {
    watchTimer_.setSingleShot(true);
    watchTimer_.setInterval(0);
    QObject::connect(&watchTimer_, &QTimer::timeout, this, &SyncDatabase::runDirtyWatches);
    lock_.setOnIdle([this] {
        if (watchesWaiting_) {
            watchesWaiting_ = false;
            scheduleWatches();
        }
    });
    const QString core = textOf(connection_->select(QStringLiteral("SELECT powersync_offline_sync_status()")));
    coreStatus_ = QJsonDocument::fromJson(core.toUtf8()).object();
    status_ = SyncStatus::fromCore(coreStatus_, false);
}

SyncDatabase::~SyncDatabase() {
    lock_.setOnIdle({});
    for (const auto& watch : std::as_const(watches_)) watch->cancelled = true;
}

SqliteConnection& SyncDatabase::openConnection() const {
    if (!connection_->isOpen()) throw StateError(QStringLiteral("The database is closed."));
    return *connection_;
}

QCoro::Task<void> SyncDatabase::execute(QString sql, QVariantList args) {
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection& connection = openConnection();
    try {
        connection.execute(sql, args);
    } catch (...) {
        collectChanges(0, true);
        throw;
    }
    collectChanges(0, true);
}

QCoro::Task<void> SyncDatabase::warm(QList<SqlStatement> reads) {
    AsyncLock::Guard turn = co_await lock_.acquire();
    // The turn keeps every other statement off the connection while the worker has it.
    SqliteConnection* const connection = &openConnection();
    auto work = [connection, reads] {
        const SqlRowVisitor ignore = [](const SqlRowView&) {};
        for (const SqlStatement& read : reads) connection->forEachRow(read.sql, read.args, ignore);
    };
    co_await runOffMainThread(std::move(work));
}

QCoro::Task<SqlRows> SyncDatabase::getAll(QString sql, QVariantList args) {
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection& connection = openConnection();
    const qint64 before = connection.totalChanges();
    SqlRows rows;
    try {
        rows = connection.select(sql, args);
    } catch (...) {
        collectChanges(before);
        throw;
    }
    collectChanges(before);
    co_return rows;
}

QCoro::Task<void> SyncDatabase::runTransaction(std::function<QCoro::Task<void>(WriteContext&)> body) {
    openConnection();
    std::function<void()> afterEnd = [this] { collectChanges(0, true); };
    co_await runWriteTransaction(lock_, *connection_, std::move(body), std::move(afterEnd));
}

void SyncDatabase::collectChanges(qint64 changesBefore, bool force) {
    if (!connection_->isOpen() || connection_->inTransaction()) return;
    if (!force && connection_->totalChanges() == changesBefore) return;
    const QJsonArray names = QJsonDocument::fromJson(textOf(connection_->select(kUpdatedTables)).toUtf8()).array();
    if (names.isEmpty()) return;
    QSet<QString> tables;
    for (const QJsonValue& name : names) tables.insert(viewName(name.toString()));
    markChanged(tables);
}

void SyncDatabase::markChanged(const QSet<QString>& tables) {
    bool any = false;
    for (const auto& watch : std::as_const(watches_)) {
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
                                ErrorHandler onError) {
    auto watch = std::make_shared<Watch>();
    watch->sql = std::move(sql);
    watch->args = std::move(args);
    for (const QString& table : std::as_const(tables)) watch->tables.insert(table.trimmed());
    watch->tablesKnown = !tables.isEmpty();
    watch->onResult = std::move(onResult);
    watch->onError = std::move(onError);
    watches_.append(watch);
    scheduleWatches();
    return WatchHandle([weak = std::weak_ptr<Watch>(watch), self = QPointer<SyncDatabase>(this)] {
        const std::shared_ptr<Watch> watch = weak.lock();
        if (!watch) return;
        watch->cancelled = true;
        if (self) self->watches_.removeOne(watch);
    });
}

void SyncDatabase::runDirtyWatches() {
    // Handlers may cancel watches, start others or close the database: work on a snapshot and look again
    // after each one.
    const QList<std::shared_ptr<Watch>> snapshot = watches_;
    for (const auto& watch : snapshot) {
        if (!connection_->isOpen()) return;
        if (lock_.isLocked()) {
            watchesWaiting_ = true;  // a transaction is running; the runs wait for its end
            return;
        }
        if (watch->cancelled || !watch->dirty) continue;
        watch->dirty = false;
        SqlRows rows;
        std::exception_ptr failure;
        try {
            if (!watch->tablesKnown) {
                const QStringList read = tablesRead(watch->sql, watch->args);
                watch->tables = QSet<QString>(read.begin(), read.end());
                watch->tablesKnown = true;
            }
            rows = connection_->select(watch->sql, watch->args);
        } catch (...) {
            failure = std::current_exception();
        }
        if (watch->cancelled) continue;
        if (!failure) {
            if (watch->onResult) watch->onResult(rows);
        } else if (watch->onError) {
            watch->onError(failure);
        }
    }
}

QStringList SyncDatabase::tablesRead(const QString& sql, const QVariantList& args) {
    QStringList roots;
    for (const SqlRow& step : connection_->select(QStringLiteral("EXPLAIN ") + sql, args)) {
        if (step.value(QStringLiteral("opcode")).toString() == QLatin1String("OpenRead") &&
            step.value(QStringLiteral("p3")).toLongLong() == 0) {
            roots.append(step.value(QStringLiteral("p2")).toString());
        }
    }
    QStringList tables;
    const SqlRows found = connection_->select(
        QStringLiteral(
            "SELECT DISTINCT tbl_name FROM sqlite_master WHERE rootpage IN (SELECT value FROM json_each(?))"),
        {QStringLiteral("[") + roots.join(QLatin1Char(',')) + QStringLiteral("]")});
    for (const SqlRow& row : found) tables.append(viewName(row.value(QStringLiteral("tbl_name")).toString()));
    return tables;
}

QCoro::Task<std::optional<CrudTransaction>> SyncDatabase::nextCrudTransaction() {
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection& connection = openConnection();
    const SqlRows first = connection.select(QStringLiteral("SELECT id, tx_id, data FROM ps_crud ORDER BY id LIMIT 1"));
    if (first.isEmpty()) co_return std::nullopt;
    CrudTransaction transaction;
    const CrudEntry head = crudEntryOf(first.first());
    transaction.transactionId = head.transactionId;
    if (!head.transactionId) {
        transaction.entries.append(head);
        co_return transaction;
    }
    const SqlRows rows = connection.select(
        QStringLiteral("SELECT id, tx_id, data FROM ps_crud WHERE tx_id = ? ORDER BY id"), {*head.transactionId});
    for (const SqlRow& row : rows) transaction.entries.append(crudEntryOf(row));
    co_return transaction;
}

QCoro::Task<void> SyncDatabase::completeCrudTransaction(CrudTransaction transaction,
                                                        std::optional<QString> writeCheckpoint) {
    auto removeUploaded = [&transaction, &writeCheckpoint](WriteContext& tx) -> QCoro::Task<void> {
        tarvesk::completeCrudTransaction(tx, transaction, writeCheckpoint);
        co_return;
    };
    co_await writeTransaction(std::move(removeUploaded));
}

QCoro::Task<void> SyncDatabase::connect(SyncConnector& connector, QJsonObject parameters, SyncOptions options) {
    co_await disconnect();
    openConnection();
    sync_ = std::make_unique<SyncConnection>(*this, connector, std::move(parameters), options);
    sync_->start();
}

QCoro::Task<void> SyncDatabase::disconnect() {
    if (!sync_) co_return;
    co_await sync_->stop();
    sync_.reset();
}

QCoro::Task<void> SyncDatabase::disconnectAndClear() {
    co_await disconnect();
    auto clear = [](WriteContext& tx) -> QCoro::Task<void> {
        // Flag 1: the local-only tables too.
        tx.getAllNow(QStringLiteral("SELECT powersync_clear(1)"));
        co_return;
    };
    co_await writeTransaction(std::move(clear));
    const QString core = textOf(connection_->select(QStringLiteral("SELECT powersync_offline_sync_status()")));
    applyCoreStatus(QJsonDocument::fromJson(core.toUtf8()).object());
}

QCoro::Task<QString> SyncDatabase::control(QString op, QVariant payload) {
    auto call = [&op, &payload](WriteContext& tx) -> QCoro::Task<QString> {
        co_return textOf(tx.getAllNow(kControl, {op, payload}));
    };
    co_return co_await writeTransaction(std::move(call));
}

void SyncDatabase::applyCoreStatus(const QJsonObject& core) {
    coreStatus_ = core;
    updateStatus(SyncStatus::fromCore(coreStatus_, status_.uploading));
}

void SyncDatabase::setUploading(bool uploading) { updateStatus(SyncStatus::fromCore(coreStatus_, uploading)); }

void SyncDatabase::updateStatus(const SyncStatus& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged(status_);
}

QCoro::Task<void> SyncDatabase::close() {
    co_await disconnect();
    AsyncLock::Guard turn = co_await lock_.acquire();
    for (const auto& watch : std::as_const(watches_)) watch->cancelled = true;
    watches_.clear();
    watchTimer_.stop();
    connection_->close();
}

}  // namespace tarvesk
