/*
 * Gives its callers one shared AppDatabase: the one it was built with, or a file database opened
 * on first demand. pending_ holds the open in flight, open_ the result once a waiting caller has
 * adopted it, and openAttempt_ a number that shows a resuming caller whether a close or a newer
 * open came in between. close() clears the first two and raises the number, so a caller still
 * waiting then fails, unless a newer open has been adopted by the time it resumes.
 */
#include "base/data/database/database_helper.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"
#include "schema/synced_schema.h"

#include <qcoro/qcorofuture.h>
#include <QDir>
#include <QStandardPaths>

namespace tarvesk {

DatabaseHelper::DatabaseHelper(QList<LocalTable> localTables, QString location)
    : localTables_(std::move(localTables)),
      location_(std::move(location)) {}

DatabaseHelper::DatabaseHelper(AppDatabase database, QList<LocalTable> localTables, QString location)
    : localTables_(std::move(localTables)),
      location_(std::move(location)),
      open_(database) {}

DatabaseHelper::~DatabaseHelper() = default;

QString DatabaseHelper::legacyDatabasePath() {
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString folder = support.filePath(QStringLiteral("databases"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("tarvesk.db"));
}

QString DatabaseHelper::databasePath() const { return location_.isEmpty() ? legacyDatabasePath() : location_; }

LegacyDatabase::Hooks DatabaseHelper::legacyHooks() const {
    QStringList statements;
    for (const TableDefinition& table : syncedTables()) statements.append(createTableSql(table));
    statements.append(createTableSql(rolesSyncTable()));
    for (const LocalTable& local : localTables_) statements.append(local.createStatements);

    LegacyDatabase::Hooks hooks;
    // SQLite keeps foreign key enforcement per connection, not in the file, so creating the tables
    // once would not carry it over to a later open.
    hooks.configure = [](SqliteConnection& connection) { connection.executeScript("PRAGMA foreign_keys = ON"); };
    // The hook holds its own copy of the statements and no pointer to this helper.
    hooks.create = [statements](SqliteConnection& connection, int) {
        for (const QString& statement : statements) connection.execute(statement);
    };
    hooks.upgrade = [](SqliteConnection&, int, int) {};
    return hooks;
}

QCoro::Task<AppDatabase> DatabaseHelper::database() {
    if (open_) co_return *open_;
    if (!pending_) {
        pending_ = LegacyDatabase::openConnection(databasePath(), kLegacySchemaVersion, legacyHooks());
        ++openAttempt_;
    }
    // Copied before the wait, since close() or another caller can reset or replace the members
    // while this one is suspended.
    const QFuture<std::shared_ptr<SqliteConnection>> pending = *pending_;
    const quint64 attempt = openAttempt_;
    std::shared_ptr<SqliteConnection> connection;
    try {
        connection = co_await awaitWorker(pending);
    } catch (...) {
        // Only the failed open is forgotten, not a newer one started meanwhile.
        if (attempt == openAttempt_) pending_.reset();
        throw;
    }
    // The first of the waiting callers to resume adopts the connection; the others find it open.
    if (!open_ && pending_ && attempt == openAttempt_) {
        // The move empties the shared connection, so it must happen once; nothing suspends between
        // the test of open_ and its assignment. legacy_ is set first because open_ is made from
        // it.
        legacy_ = std::make_unique<LegacyDatabase>(std::move(*connection));
        open_ = AppDatabase(*legacy_);
        pending_.reset();
    }
    if (!open_) throw StateError(QStringLiteral("The database was closed while it opened."));
    co_return *open_;
}

QCoro::Task<QMap<QString, qint64>> DatabaseHelper::tableCounts() {
    const AppDatabase db = co_await database();
    QStringList tables{QStringLiteral("deliveries"), QStringLiteral("machine_sessions")};
    for (const LocalTable& local : std::as_const(localTables_)) tables.append(local.countTable);
    QMap<QString, qint64> counts;
    for (const QString& table : std::as_const(tables)) {
        // A table name cannot be bound as a parameter, so it is joined into the text. A counted
        // table needs a deleted_at column.
        const SqlRows rows = co_await db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM ") + table +
                                                  QStringLiteral(" WHERE deleted_at IS NULL"));
        // COUNT without GROUP BY yields one row even for an empty table, so first() has a row to
        // read.
        counts.insert(table, rows.first().value(QStringLiteral("c")).toLongLong());
    }
    co_return counts;
}

QCoro::Task<void> DatabaseHelper::close() {
    pending_.reset();
    ++openAttempt_;
    // open_ is emptied before the wait below, so a caller arriving during the close starts a new
    // open and does not receive the closing one.
    const std::optional<AppDatabase> open = std::exchange(open_, std::nullopt);
    // Values handed out earlier may still point at it: keep it, closed, for as long as this helper lives.
    if (legacy_) closed_.push_back(std::move(legacy_));
    if (open) co_await open->close();
}

}  // namespace tarvesk
