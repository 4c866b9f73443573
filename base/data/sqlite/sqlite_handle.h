#pragma once

#include "base/core/errors/app_errors.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace tarvesk {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStmt = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// A failure reported by SQLite: its message and result code.
class SqliteError : public AppError {
public:
    SqliteError(const std::string& message, int code)
        : AppError(QString::fromStdString(message)),
          code_(code) {}

    int code() const noexcept { return code_; }

private:
    int code_;
};

// Throws SqliteError with the connection's current message, prefixed by what failed.
[[noreturn]] void throwSqliteError(sqlite3* db, const char* what);

// Opens (creating when absent) a database file. A non-empty key is handed to SQLCipher through its API,
// never spliced into SQL. Throws SqliteError with SQLite's message on failure. The connection has no
// mutex of its own: one thread at a time may use it (handing it to another thread in between is fine).
SqliteDb openSqlite(const QString& path, const QByteArray& key = {});

// Makes a database file and the journal files beside it readable and writable by their owner only,
// whatever mode they were made with. False when a mode could not be set.
bool makeDatabasePrivate(const QString& path);

// Runs statements that return nothing; throws SqliteError with SQLite's message on failure.
void execSqlite(sqlite3* db, const char* sql);

// The first column of the first row of a query, as text (empty when no row). Throws on failure.
QString queryText(sqlite3* db, const char* sql);

}  // namespace tarvesk
