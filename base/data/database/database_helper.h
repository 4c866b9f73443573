#pragma once

#include "base/data/database/app_database.h"
#include "base/data/database/legacy_database.h"
#include "schema/local_table.h"

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarvesk {

// The owner through which providers reach the local database. In a session it holds the session's
// AppDatabase over the synced database; otherwise it opens the older file database on first use,
// creating it with the synced schema's tables and the modules' own statements.
class DatabaseHelper {
public:
    static constexpr int kLegacySchemaVersion = 1;
    static QString sessionLocation() { return QStringLiteral("Encrypted sync database"); }

    // Outside a session: opens the older file (at location when given) on the first `database` call.
    explicit DatabaseHelper(QList<LocalTable> localTables = {}, QString location = {});
    // In a session: the session's database, already open.
    DatabaseHelper(AppDatabase database, QList<LocalTable> localTables, QString location = sessionLocation());
    ~DatabaseHelper();

    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    // The open database; callers that arrive while it opens share that one open. A failed open reaches
    // every waiting caller and the next call tries again.
    QCoro::Task<AppDatabase> database();
    // Live rows of "deliveries", "machine_sessions" and each local table's counted table.
    QCoro::Task<QMap<QString, qint64>> tableCounts();
    // Closes and forgets the open database; a later `database` call opens it again.
    QCoro::Task<void> close();

    QString databasePath() const;
    const QList<LocalTable>& localTables() const { return localTables_; }
    // "tarvesk.db" in "databases" under the application-support folder, which this creates when missing.
    static QString legacyDatabasePath();

private:
    LegacyDatabase::Hooks legacyHooks() const;

    QList<LocalTable> localTables_;
    QString location_;
    std::optional<AppDatabase> open_;
    std::unique_ptr<LegacyDatabase> legacy_;
    std::vector<std::unique_ptr<LegacyDatabase>> closed_;
    std::optional<QFuture<std::shared_ptr<SqliteConnection>>> pending_;
    quint64 openAttempt_ = 0;  // tells a waiting caller whether its open is still the current one
};

}  // namespace tarvesk
