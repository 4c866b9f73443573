#pragma once

#include "server/row_store.h"

#include <QJsonValue>
#include <QStringList>

namespace tarvesk::server {

class SqlDatabase;

// The remote procedure `apply_changes`: a list of changes, each {"table", "id", "op", "data"}, applied
// in one transaction or not at all. PUT inserts or replaces the row, PATCH sets the given columns,
// DELETE soft-deletes where the table has `deleted_at` (and deletes elsewhere). Re-applying a list that
// was applied changes nothing further. Refusals are ApiErrors with PostgreSQL codes.
class ChangeApplier {
public:
    ChangeApplier(SqlDatabase& db, const ServerSchema& schema) : db_(db), schema_(schema) {}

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
    void authorize(const Change& change, const std::optional<RowValues>& before, const QStringList& resources,
                   const QString& userId) const;
    void applyOne(RowStore& rows, const Change& change, const QString& userId);
    void afterWrite(RowStore& rows, const Change& change, const std::optional<RowValues>& before, const RowValues& after,
                    const QString& userId);

    SqlDatabase& db_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
