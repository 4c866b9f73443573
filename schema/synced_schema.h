#pragma once

// The data model of a session's database: every table with its columns, types and indexes, and whether
// it is replicated. Pure data over Qt Core only, so the client and the local backend link the same
// definitions (the tarvesk_schema library). A module's tables are its own part of it (schema/<module>/).

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvesk {

enum class ColumnType { Text, Integer, Real };

// "TEXT", "INTEGER" or "REAL".
QString columnTypeSql(ColumnType type);

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;

    bool operator==(const Column&) const = default;
};

struct IndexedColumn {
    QString name;
    bool ascending = true;

    bool operator==(const IndexedColumn&) const = default;
};

struct Index {
    QString name;
    QList<IndexedColumn> columns;

    bool operator==(const Index&) const = default;
};

// An index over the columns, each ascending.
Index ascendingIndex(const QString& name, const QStringList& columns);

// One table. The text primary key `id` comes first in every table and is not part of `columns`.
struct TableDefinition {
    QString name;
    QList<Column> columns;
    QList<Index> indexes;
    bool localOnly = false;  // lives on this device only: never downloaded, never queued for upload

    bool operator==(const TableDefinition&) const = default;
};

// The nineteen core definitions, in their fixed order (the last two are local-only).
const QList<TableDefinition>& syncedTables();

// The synced `roles` table: name, Arabic display name, the six core flags, then one integer flag column
// per module flag key, in the given order.
TableDefinition rolesSyncTable(const QStringList& moduleFlagKeys = {});

// "CREATE TABLE <name> (id TEXT PRIMARY KEY, <column> <TYPE>, ...)". Indexes are not part of it.
QString createTableSql(const TableDefinition& table);

// A session's schema: the core definitions, the roles table with the enabled modules' flag keys, then
// the enabled modules' own synced tables.
QList<TableDefinition> sessionSchema(const QStringList& moduleFlagKeys = {},
                                     const QList<TableDefinition>& moduleTables = {});

}  // namespace tarvesk
