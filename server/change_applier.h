#pragma once

#include "schema/upload_limits.h"
#include "server/row_store.h"

#include <QJsonValue>
#include <QStringList>

namespace tarvesk::server {

class SqlDatabase;

// The remote procedure `apply_changes`: a list of changes, each {"table", "id", "op", "data"}, applied
// in one transaction or not at all. PUT inserts or replaces the row, PATCH sets the given columns,
// DELETE soft-deletes where the table has `deleted_at` (and deletes elsewhere). Every row's net change
// over the call is what gets logged, so re-applying a list that was applied changes nothing further.
// Refusals are ApiErrors with PostgreSQL codes.
class ChangeApplier {
public:
    // Longer lists are refused whole: one call holds the store's write lock while it runs.
    static constexpr qsizetype kMaxChangesPerCall = tarvesk::kMaxChangesPerCall;
    // Clients send UUIDs.
    static constexpr qsizetype kMaxIdLength = 64;

    ChangeApplier(SqlDatabase& db, const ServerSchema& schema)
        : db_(db),
          schema_(schema) {}

    // Applies the list for the user; returns how many changes it held.
    int apply(const QString& userId, const QJsonValue& changes);

private:
    enum class Op { Put, Patch, Delete };
    struct Change {
        const TableDefinition* table = nullptr;
        QString id;
        Op op = Op::Put;
        RowValues data;
    };

    QList<Change> parse(const QJsonValue& changes) const;
    Change parseOne(const QJsonValue& value, qsizetype index) const;
    // A guarded column the caller may not change keeps its stored value where the change brings no value
    // of its own (a neutral one, or none in a PUT): a replayed list or a device that never saw the server's
    // flag or a reviewer's decision changes nothing there, and the rest of the change applies.
    void keepGuardedColumns(Change& change, const std::optional<RowValues>& before, const QStringList& resources) const;
    void authorize(const Change& change, const std::optional<RowValues>& before, const QStringList& resources,
                   const QString& userId) const;
    void applyOne(RowStore& rows, const Change& change, const std::optional<RowValues>& before);
    void afterWrite(RowStore& rows, const Change& change);
    void recordDeliveryEvents(RowStore& rows, const QString& userId);
    // The row as it was when the call began, for rows the call touched.
    std::optional<RowValues> atStart(const TableDefinition& table, const QString& id) const;

    SqlDatabase& db_;
    const ServerSchema& schema_;
    QHash<QString, std::optional<RowValues>> atStart_;
    QStringList deliveries_;  // written by the call, in order
};

}  // namespace tarvesk::server
