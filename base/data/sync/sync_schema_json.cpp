/*
 * Builds one compact JSON document from the table definitions; the type of an indexed column is
 * looked up by name in its own table's column list.
 */
#include "base/data/sync/sync_schema_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk {

namespace {

// An indexed column that the table does not list falls back to Text instead of failing, so a
// misspelt name in an index raises no error here.
ColumnType typeOf(const TableDefinition& table, const QString& column) {
    for (const Column& c : table.columns) {
        if (c.name == column) return c.type;
    }
    return ColumnType::Text;
}

QJsonObject tableJson(const TableDefinition& table) {
    QJsonArray columns;
    for (const Column& column : table.columns) {
        columns.append(QJsonObject{{"name", column.name}, {"type", columnTypeSql(column.type)}});
    }
    QJsonArray indexes;
    for (const Index& index : table.indexes) {
        QJsonArray indexed;
        for (const IndexedColumn& column : index.columns) {
            indexed.append(QJsonObject{{"name", column.name},
                                       {"ascending", column.ascending},
                                       {"type", columnTypeSql(typeOf(table, column.name))}});
        }
        indexes.append(QJsonObject{{"name", index.name}, {"columns", indexed}});
    }
    // The view gets the table's own name, and insert_only is false for every table; of the two
    // flags only local_only follows the definition.
    return QJsonObject{{"name", table.name}, {"view_name", table.name},       {"columns", columns},
                       {"indexes", indexes}, {"local_only", table.localOnly}, {"insert_only", false}};
}

}  // namespace

QByteArray syncSchemaJson(const QList<TableDefinition>& tables) {
    QJsonArray list;
    for (const TableDefinition& table : tables) list.append(tableJson(table));
    return QJsonDocument(QJsonObject{{"tables", list}, {"raw_tables", QJsonArray{}}}).toJson(QJsonDocument::Compact);
}

}  // namespace tarvesk
