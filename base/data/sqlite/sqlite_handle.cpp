#include "base/data/sqlite/sqlite_handle.h"

#include <QFile>

namespace tarvesk {

namespace {

// Library-wide settings, which SQLite takes only before it first initialises (the first open, made here).
// Its memory statistics take a global mutex on every allocation of every connection; nothing reads them.
void configureLibraryOnce() {
    [[maybe_unused]] static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

}  // namespace

void throwSqliteError(sqlite3* db, const char* what) {
    if (!db) throw SqliteError(std::string(what) + ": out of memory", SQLITE_NOMEM);
    throw SqliteError(std::string(what) + ": " + sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

SqliteDb openSqlite(const QString& path, const QByteArray& key) {
    configureLibraryOnce();
    sqlite3* raw = nullptr;
    // Without the connection's own mutex: each connection is used by one thread at a time (its database
    // thread, or the worker that opens it before handing it over), so the lock on every call bought nothing.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK) throwSqliteError(raw, "open");
    sqlite3_extended_result_codes(raw, 1);
    if (!key.isEmpty() && sqlite3_key(raw, key.constData(), static_cast<int>(key.size())) != SQLITE_OK) {
        throwSqliteError(raw, "key");
    }
    return db;
}

bool makeDatabasePrivate(const QString& path) {
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    bool ok = true;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile file(path + QLatin1String(suffix));
        if (file.exists()) ok = file.setPermissions(kOwnerOnly) && ok;
    }
    return ok;
}

void execSqlite(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw SqliteError(text, rc);
    }
}

QString queryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) throwSqliteError(db, "prepare");
    const SqliteStmt stmt(raw);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        return text ? QString::fromUtf8(text) : QString();
    }
    if (rc != SQLITE_DONE) throwSqliteError(db, "step");
    return {};
}

}  // namespace tarvesk
