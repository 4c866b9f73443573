#pragma once

#include "base/data/database/legacy_database.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sqlite/write_context.h"
#include "base/data/sync/sync_database.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

// The one query interface of the local database, over either the session's synced database or the older
// file database. A cheap value that refers to its database without owning it. On the synced side `query`
// sees only live rows (deleted_at null) and `remove` is a soft delete; on the older file both act on
// every row. Failures of the store reach the caller unchanged.
class AppDatabase {
public:
    AppDatabase() = default;
    explicit AppDatabase(SyncDatabase& synced)
        : synced_(&synced) {}
    explicit AppDatabase(LegacyDatabase& legacy)
        : legacy_(&legacy) {}

    QCoro::Task<SqlRows> rawQuery(QString sql, QVariantList args = {}) const;
    // Like rawQuery, handing each row to visit as it is read instead of collecting the rows. Outside a
    // transaction the statement runs in one of its own (nothing else can run in between, as with rawQuery).
    QCoro::Task<void> forEachRow(QString sql, QVariantList args, SqlRowVisitor visit) const;
    // "SELECT * FROM <table> WHERE [deleted_at IS NULL AND ](<where>)[ ORDER BY ..][ LIMIT ..]".
    QCoro::Task<SqlRows> query(QString table, QString where, QVariantList args, QString orderBy = {},
                               std::optional<int> limit = std::nullopt) const;
    // Gives the row a new UUID v4 when it has no id (or a null one); returns the id. On the synced side
    // a row of the same id is replaced, so a soft-deleted row can be written again whole.
    QCoro::Task<QString> insert(QString table, QVariantMap values) const;
    // The row with id = args; returns the rows counted (on the synced side: live rows, though the
    // update is written whether the row is live or not).
    QCoro::Task<int> update(QString table, QVariantMap values, QVariantList args) const;
    // `delete` of the row with id = args: soft on the synced side (deleted_at = device clock, ms).
    QCoro::Task<int> remove(QString table, QVariantList args) const;
    QCoro::Task<void> execute(QString sql, QVariantList args = {}) const;

    // Runs body(AppDatabase) -> QCoro::Task<T> in one transaction: committed when it completes, rolled
    // back when it fails. Called on a value that is already inside a transaction, the body joins it. The
    // value handed to the body must not be used after the body completes.
    template <typename Body>
    auto transaction(Body body) const -> QCoro::Task<BodyValue<Body, AppDatabase>> {
        return runReturning<AppDatabase>(
            [this](std::function<QCoro::Task<void>(AppDatabase&)> run) { return runTransaction(std::move(run)); },
            std::move(body));
    }

    // Closes the synced database, or the older file when this value is not inside a transaction.
    QCoro::Task<void> close() const;

    bool isSynced() const { return synced_ != nullptr; }
    bool isOpen() const { return synced_ != nullptr || legacy_ != nullptr; }
    bool inTransaction() const { return context_ != nullptr; }
    SyncDatabase* syncDatabase() const { return synced_; }

    // The same store (and the same transaction, if any).
    bool operator==(const AppDatabase&) const = default;

private:
    QCoro::Task<void> runTransaction(std::function<QCoro::Task<void>(AppDatabase&)> body) const;
    QCoro::Task<int> run(QString sql, QVariantList args) const;

    LegacyDatabase* legacy_ = nullptr;
    SyncDatabase* synced_ = nullptr;
    std::shared_ptr<WriteContext> context_;
};

}  // namespace tarvesk
