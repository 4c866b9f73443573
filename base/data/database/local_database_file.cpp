#include "base/data/database/local_database_file.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/data/sqlite/sqlite_handle.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <exception>

namespace tarvesk {

namespace {

// Only a file SQLite cannot read as a database (a wrong key, a damaged file) is worth setting aside. A
// missing or damaged extension, a file locked by another program, a full disk: none of these is the
// file's fault, and replacing the file would lose its queued changes.
bool fileIsUnreadable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SqliteError& e) {
        const int primary = e.code() & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    } catch (...) {
        return false;
    }
}

// "<path>.unreadable", else the first of "<path>.unreadable.2", ".3", ... not taken: an earlier copy may
// be the only one of someone's data.
QString freeAsideName(const QString& path) {
    const QString first = path + QStringLiteral(".unreadable");
    if (!QFile::exists(first)) return first;
    for (int n = 2;; ++n) {
        const QString numbered = first + QLatin1Char('.') + QString::number(n);
        if (!QFile::exists(numbered)) return numbered;
    }
}

// The file is encrypted, but its size and times are the user's business too. SQLite makes it, and its
// journal files, with the process's default mode; a file from an earlier run keeps whatever it had.
void keepPrivate(const QString& path) {
    if (!makeDatabasePrivate(path)) qCWarning(lcData).noquote() << "Could not make the local database private:" << path;
}

void removeOrFail(const QString& path) {
    QFile file(path);
    if (!file.remove()) {
        throw FileError(QStringLiteral("could not delete ") + path + QStringLiteral(": ") + file.errorString());
    }
}

// The journal files SQLite keeps beside a database.
void removeCompanions(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion)) removeOrFail(companion);
    }
}

}  // namespace

QCoro::Task<QString> LocalDatabaseFile::localDatabasePath(QString fileName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    co_return QDir(folder).filePath(fileName);
}

QCoro::Task<bool> LocalDatabaseFile::setDatabaseAside(QString path) {
    if (!QFile::exists(path)) co_return false;
    const QString target = freeAsideName(path);
    QFile file(path);
    if (!file.rename(target)) {
        throw FileError(QStringLiteral("could not set ") + path + QStringLiteral(" aside: ") + file.errorString());
    }
    removeCompanions(path);
    co_return true;
}

QCoro::Task<void> LocalDatabaseFile::deleteDatabase(QString path) {
    if (QFile::exists(path)) removeOrFail(path);
    removeCompanions(path);
    co_return;
}

QCoro::Task<OpenedLocalDatabase> LocalDatabaseFile::openLocalDatabase(QString key, QString path,
                                                                      QList<TableDefinition> schema,
                                                                      QString extensionPath) {
    std::exception_ptr firstFailure;
    try {
        // A failed open leaves nothing open behind: the connection closes as its owner unwinds.
        std::unique_ptr<SyncDatabase> database = co_await SyncDatabase::open(path, key, schema, extensionPath);
        keepPrivate(path);
        co_return OpenedLocalDatabase{std::move(database), false};
    } catch (...) {
        firstFailure = std::current_exception();
    }
    if (!fileIsUnreadable(firstFailure)) std::rethrow_exception(firstFailure);
    const bool setAside = co_await setDatabaseAside(path);
    if (!setAside) std::rethrow_exception(firstFailure);
    qCDebug(lcData).noquote() << "Local database could not be opened, starting afresh:"
                              << describeFailure(firstFailure);
    std::unique_ptr<SyncDatabase> fresh = co_await SyncDatabase::open(path, key, schema, extensionPath);
    keepPrivate(path);
    co_return OpenedLocalDatabase{std::move(fresh), true};
}

}  // namespace tarvesk
