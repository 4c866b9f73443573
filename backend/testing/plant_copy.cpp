/*
 * Copies a local database into PostgreSQL table by table: each table's rows become one JSON array,
 * which the server turns back into typed rows. The deletes and inserts share one transaction, so
 * other connections do not see a half-copied plant.
 */
#include "backend/testing/plant_copy.h"

#include "backend/testing/pg_connection.h"
#include "server/row_store.h"
#include "server/server_schema.h"
#include "server/sql_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk::backend {

using namespace Qt::Literals::StringLiterals;

void copyPlant(const QString& localFile, PgConnection& pg) {
    const server::ServerSchema schema;
    server::SqlDatabase db(localFile);
    pg.exec(u"BEGIN; DELETE FROM public.profiles; DELETE FROM public.roles; DELETE FROM public.app_settings"_s);
    for (const TableDefinition& table : schema.tables()) {
        if (table.name == u"access_grants"_s || table.name == u"public_profiles"_s) continue;
        QJsonArray rows;
        for (const server::SqlRow& row : db.query(u"SELECT id, "_s + server::RowStore::columnList(table) + u" FROM "_s +
                                                  server::quoted(table.name))) {
            // Values are matched by position: the id is 0 and column i is i + 1, so the column
            // list in the SELECT must follow the order of table.columns.
            QJsonObject object{{u"id"_s, row.value(0).toString()}};
            for (qsizetype i = 0; i < table.columns.size(); ++i) {
                const QVariant value = row.value(i + 1);
                object.insert(table.columns.at(i).name,
                              value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(value));
            }
            rows.append(object);
        }
        // Keys are matched to columns by name and cast to their types. A column without a key gets
        // NULL, not its default, and an empty table sends "[]", which inserts nothing.
        pg.query(u"INSERT INTO public."_s + table.name + u" SELECT * FROM jsonb_populate_recordset(NULL::public."_s +
                     table.name + u", $1::jsonb)"_s,
                 {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
    }
    pg.exec(u"COMMIT"_s);
}

}  // namespace tarvesk::backend
