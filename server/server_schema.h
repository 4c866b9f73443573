#pragma once

#include "schema/synced_schema.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace tarvesk::server {

class SqlDatabase;

// How a column's values are checked and stored. `Json` holds any JSON value as its compact text
// (the value of a plant setting).
enum class ValueKind { Text, Integer, Real, Json };

// The server's tables: the client's synced definitions (the core tables, the roles table with the
// module's flag, the module's tables) plus constraints and the server's own tables. It is the only
// source of table and column names that reach SQL.
class ServerSchema {
public:
    ServerSchema();

    // Every synced table, in schema order.
    const QList<TableDefinition>& tables() const { return tables_; }
    // The synced table of that name, or null (unknown names and device-only tables).
    const TableDefinition* table(const QString& name) const;

    static bool hasColumn(const TableDefinition& table, const QString& column);
    static bool hasSoftDelete(const TableDefinition& table) { return hasColumn(table, QStringLiteral("deleted_at")); }
    ValueKind kind(const TableDefinition& table, const QString& column) const;
    // The column naming the one user a row belongs to, for tables replicated per user; empty otherwise.
    static QString ownerColumn(const TableDefinition& table);

    // Creates what is missing; refuses a file made by a newer server.
    void create(SqlDatabase& db) const;

    // The module flag of the roles table this server knows.
    static QStringList moduleFlagKeys() { return {QStringLiteral("can_view_receipts")}; }

private:
    QString tableSql(const TableDefinition& table) const;

    QList<TableDefinition> tables_;
    QHash<QString, qsizetype> byName_;
};

// Identifiers are quoted although they come only from the schema, so that names like `key` stay plain.
inline QString quoted(const QString& identifier) { return u'"' + identifier + u'"'; }

}  // namespace tarvesk::server
