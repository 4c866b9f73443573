/*
 * Opens SQLite databases, with or without a key, and runs SQL on them, turning SQLite's error
 * codes into std::runtime_error with its message.
 */
#include "base/data/database/sqlite_handle.h"

#include <stdexcept>

namespace tarvesk {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

SqliteDb openSqlite(const QString& path, const QByteArray& key) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Wrapped before rc is checked, because a failed open usually still yields a handle that must
    // be closed and that holds the error message.
    SqliteDb db(raw);
    if (rc != SQLITE_OK) fail(raw, "open");
    // The key must be set before anything reads the database; a wrong one typically shows only at
    // that first read, not here.
    if (!key.isEmpty() && sqlite3_key(raw, key.constData(), static_cast<int>(key.size())) != SQLITE_OK) {
        fail(raw, "key");
    }
    return db;
}

void execSqlite(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied first, since sqlite3_free releases the buffer.
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Reads only the first column of the first row; SQL NULL and no row both give a null QString.
QString queryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail(db, "prepare");
    const SqliteStmt stmt(raw);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        return text ? QString::fromUtf8(text) : QString();
    }
    if (rc != SQLITE_DONE) fail(db, "step");
    return {};
}

}  // namespace tarvesk
