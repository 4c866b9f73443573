/*
 * Wraps one SQLite connection: opens and configures it, runs statements through a cache of
 * prepared ones and turns SQLite's errors into SqlError. query() and run() go through prepare(),
 * which finds or compiles the statement, binds the arguments and returns a Lease that resets it
 * afterwards. SqlTransaction sends its control statements through exec() and picks BEGIN or
 * SAVEPOINT by whether a transaction is already open.
 */
#include "server/sql_database.h"

#include <sqlite3.h>

#include <QByteArray>

namespace tarvesk::server {

namespace {

constexpr size_t kMaxCachedStatements = 256;

}  // namespace

SqlError::SqlError(int extendedCode, const QString& message)
    : std::runtime_error(message.toStdString()),
      extendedCode_(extendedCode) {}

void SqlDatabase::StatementCloser::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

SqlDatabase::SqlDatabase(const QString& path) {
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which owns the message and must be closed;
        // the text is copied first. The handle is null only when SQLite could not allocate it.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqlError(rc, message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    try {
        exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;"));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here.
        sqlite3_close_v2(db_);
        throw;
    }
}

SqlDatabase::~SqlDatabase() {
    // Statements are finalized while the connection is open; otherwise sqlite3_close_v2 would keep
    // it alive until the last one went.
    statements_.clear();
    sqlite3_close_v2(db_);
}

// Reads the connection's latest error, so it must come before any other SQLite call on it.
void SqlDatabase::fail() const {
    throw SqlError(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)));
}

void SqlDatabase::exec(const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw SqlError(sqlite3_extended_errcode(db_), message);
    }
}

SqlDatabase::Lease::~Lease() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqlDatabase::Lease SqlDatabase::prepare(const QString& sql, const QVariantList& args) {
    std::string text = sql.toStdString();
    auto cached = statements_.find(text);
    if (cached == statements_.end()) {
        // Texts come from the server's code, but some are built per table and filter: keep the cache bounded.
        if (statements_.size() >= kMaxCachedStatements) statements_.clear();
        sqlite3_stmt* prepared = nullptr;
        // With no tail pointer, only the first statement of the text is compiled; several at once
        // need exec().
        if (sqlite3_prepare_v3(db_, text.data(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
            SQLITE_OK)
            fail();
        cached = statements_.emplace(std::move(text), Statement(prepared)).first;
    }
    sqlite3_stmt* raw = cached->second.get();
    // A failed bind throws before a Lease exists and leaves the cached statement partly bound, so
    // it is cleared here too.
    sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& value = args.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        // An invalid QVariant, the form query() gives NULL, goes back in as NULL.
        if (value.isNull()) {
            rc = sqlite3_bind_null(raw, index);
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            rc = sqlite3_bind_double(raw, index, value.toDouble());
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
                   value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::UInt) {
            rc = sqlite3_bind_int64(raw, index, value.toLongLong());
        } else {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 dies at the end of this block.
            rc = sqlite3_bind_text(raw, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        // Too many arguments end here with a range error; with too few, the remaining parameters
        // stay NULL.
        if (rc != SQLITE_OK) fail();
    }
    return Lease(raw);
}

QList<SqlRow> SqlDatabase::query(const QString& sql, const QVariantList& args) {
    const Lease statement = prepare(sql, args);
    QList<SqlRow> rows;
    const int columns = sqlite3_column_count(statement.get());
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail();
        SqlRow row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement.get(), c)) {
            case SQLITE_INTEGER: row.append(qlonglong(sqlite3_column_int64(statement.get(), c))); break;
            case SQLITE_FLOAT: row.append(sqlite3_column_double(statement.get(), c)); break;
            case SQLITE_NULL: row.append(QVariant()); break;
            default: {
                // The text is fetched before its byte count, so the count is that of the UTF-8
                // form.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
                row.append(QString::fromUtf8(text, sqlite3_column_bytes(statement.get(), c)));
            }
            }
        }
        rows.append(row);
    }
    return rows;
}

std::optional<SqlRow> SqlDatabase::queryOne(const QString& sql, const QVariantList& args) {
    // Reads all rows before keeping the first, so a broad statement needs its own LIMIT.
    const QList<SqlRow> rows = query(sql, args);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

int SqlDatabase::run(const QString& sql, const QVariantList& args) {
    const Lease statement = prepare(sql, args);
    // Rows, such as those of a RETURNING clause, are stepped over so that the statement finishes.
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail();
    }
    return sqlite3_changes(db_);
}

qint64 SqlDatabase::totalChanges() const { return sqlite3_total_changes64(db_); }

qint64 SqlDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

bool SqlDatabase::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool SqlDatabase::breaksForeignKeys() const {
    int current = 0;
    int highest = 0;
    // SQLite reports zero here once all foreign keys are resolved, and non-zero otherwise.
    sqlite3_db_status(db_, SQLITE_DBSTATUS_DEFERRED_FKS, &current, &highest, 0);
    return current != 0;
}

SqlTransaction::SqlTransaction(SqlDatabase& db)
    : db_(db),
      nested_(db.inTransaction()) {
    // IMMEDIATE takes the write lock at once, so the transaction cannot find it taken at its first
    // write. Savepoints may share a name, as SQLite matches the innermost.
    db_.exec(nested_ ? QStringLiteral("SAVEPOINT nested") : QStringLiteral("BEGIN IMMEDIATE"));
}

SqlTransaction::~SqlTransaction() {
    if (!open_) return;
    try {
        // ROLLBACK TO undoes the work but keeps the savepoint, hence the RELEASE.
        db_.exec(nested_ ? QStringLiteral("ROLLBACK TO nested; RELEASE nested") : QStringLiteral("ROLLBACK"));
    } catch (const SqlError&) {
        // A failed COMMIT, or an error that undid the whole transaction, may already have ended it.
    }
}

void SqlTransaction::commit() {
    db_.exec(nested_ ? QStringLiteral("RELEASE nested") : QStringLiteral("COMMIT"));
    // Reached only if exec() did not throw, so a failed COMMIT is still rolled back by the
    // destructor.
    open_ = false;
}

}  // namespace tarvesk::server
