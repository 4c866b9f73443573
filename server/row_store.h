#pragma once

#include "server/server_schema.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk::server {

class SqlDatabase;

// A row of a synced table: column name to stored value (NULL as an invalid QVariant), without `id`.
using RowValues = QVariantMap;

// Reads and writes rows of the synced tables inside the caller's transaction, and keeps the operation
// log `sync_ops` whose growing `op_id` is the change counter the sync stream reads. The log gets one
// entry per row whose state differs at flushLog() from what it was at its first write (PUT for a row
// written, REMOVE for a row gone), so a row written several times, or back to what it was, logs once or
// not at all. Call flushLog() before committing.
class RowStore {
public:
    explicit RowStore(SqlDatabase& db)
        : db_(db) {}

    SqlDatabase& db() const { return db_; }

    std::optional<RowValues> find(const TableDefinition& table, const QString& id) const;

    // Inserts the row or replaces it whole: columns absent from `values` become NULL. True when it changed.
    bool put(const TableDefinition& table, const QString& id, const RowValues& values);
    // Sets the given columns of an existing row. True when it changed; false also when there is no row.
    bool update(const TableDefinition& table, const QString& id, const RowValues& values);
    // Deletes the row. True when there was one.
    bool remove(const TableDefinition& table, const QString& id);

    // Logs the net change of every row written since the last flush.
    void flushLog();

    // Both NULL, or the same type and value.
    static bool sameValue(const QVariant& a, const QVariant& b);
    static bool sameRow(const TableDefinition& table, const RowValues& a, const RowValues& b);

    // Columns of a table in schema order, as one row's values from a result row.
    static RowValues rowFromSql(const TableDefinition& table, const QVariantList& sqlRow, int firstColumn = 0);
    // "col1", "col2", ... quoted and joined, for SELECT lists.
    static QString columnList(const TableDefinition& table);

private:
    struct Touched {
        const TableDefinition* table = nullptr;
        QString id;
        std::optional<RowValues> before;
    };
    void touch(const TableDefinition& table, const QString& id, const std::optional<RowValues>& before);
    void log(const TableDefinition& table, const QString& id, const char* op, const QVariant& owner);

    SqlDatabase& db_;
    QList<Touched> touched_;
    QHash<QString, qsizetype> touchedIndex_;
};

}  // namespace tarvesk::server
