/*
 * Answers a client's query on a readable table with a JSON array of its rows. One pass over the
 * parameters gathers columns, conditions and arguments, and a single SELECT is then put together
 * from them. Column names are checked against the schema before they enter the SQL text, while
 * filter values and the limit are bound as arguments. Anything the reader does not support is
 * refused with an error instead of being ignored.
 */
#include "server/table_reader.h"

#include "server/api_error.h"
#include "server/column_values.h"
#include "server/sql_database.h"

#include <QJsonObject>
#include <QStringList>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// What a client reads outside replication: the plant settings (the schema version check).
const QStringList kReadableTables = {u"app_settings"_s};

[[noreturn]] void noColumn(const QString& table, const QString& column) {
    throw ApiError(400, u"42703"_s, u"column "_s + table + u'.' + column + u" does not exist"_s);
}

}  // namespace

QJsonArray TableReader::read(const QString& tableName, const QList<std::pair<QString, QString>>& query) const {
    const TableDefinition* table = schema_.table(tableName);
    // A table that exists but is not readable gets the same 404 as one that does not exist.
    if (!table || !kReadableTables.contains(tableName))
        throw ApiError(404, u"42P01"_s, u"relation \"public."_s + tableName + u"\" does not exist"_s);

    QStringList selected;
    QStringList conditions;
    QVariantList args;
    // -1 stands for no limit; a limit of 0 is accepted and gives no rows.
    qlonglong limit = -1;
    for (const auto& [name, value] : query) {
        if (name == u"select"_s) {
            for (const QString& column : value.split(u',', Qt::SkipEmptyParts)) {
                const QString trimmed = column.trimmed();
                if (trimmed == u"*"_s) {
                    // The id is not among table->columns, so it is added by hand.
                    selected.append(u"id"_s);
                    for (const Column& c : table->columns) selected.append(c.name);
                } else if (trimmed == u"id"_s || ServerSchema::hasColumn(*table, trimmed)) {
                    selected.append(trimmed);
                } else {
                    noColumn(tableName, trimmed);
                }
            }
        } else if (name == u"limit"_s) {
            bool ok = false;
            limit = value.toLongLong(&ok);
            if (!ok || limit < 0) throw ApiError(400, u"PGRST102"_s, u"\"limit\" must be a whole number"_s);
        } else if (name == u"order"_s || name == u"offset"_s) {
            throw ApiError(400, u"PGRST100"_s, u"\""_s + name + u"\" is not supported"_s);
        } else {
            if (name != u"id"_s && !ServerSchema::hasColumn(*table, name)) noColumn(tableName, name);
            if (!value.startsWith(u"eq."_s))
                throw ApiError(400, u"PGRST100"_s, u"only eq. filters are supported: "_s + name + u'=' + value);
            // Skips the three characters of "eq.": "eq.abc" leaves "abc", and a bare "eq."
            // compares with an empty text.
            const QString operand = value.mid(3);
            // Conditions and arguments must grow in step, because the placeholders bind by
            // position.
            conditions.append(quoted(name) + u" = ?"_s);
            if (name == u"id"_s) {
                args.append(operand);
                continue;
            }
            // The operand is text; compare it the way the column stores its values.
            const ValueKind kind = schema_.kind(*table, name);
            args.append(kind == ValueKind::Text || kind == ValueKind::Json
                            ? QVariant(operand)
                            : columnValueFromJson(QJsonValue(operand), kind, tableName + u'.' + name));
        }
    }
    // Without a select, or with one that holds only commas, the result is the same as for "*".
    if (selected.isEmpty()) {
        selected.append(u"id"_s);
        for (const Column& c : table->columns) selected.append(c.name);
    }
    // Has to happen before the SQL is built, since selected.at(i) names the i-th result column
    // below. "select=*,id" would otherwise read the id twice.
    selected.removeDuplicates();

    QStringList columns;
    for (const QString& column : selected) columns.append(quoted(column));
    QString sql = u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s + quoted(tableName);
    // Rows marked as deleted stay out of the result. This condition has no placeholder, so putting
    // it first does not shift the arguments.
    if (ServerSchema::hasSoftDelete(*table)) conditions.prepend(u"deleted_at IS NULL"_s);
    if (!conditions.isEmpty()) sql += u" WHERE "_s + conditions.join(u" AND "_s);
    // A fixed order makes a limited read return the same rows each time while the data stays
    // unchanged.
    sql += u" ORDER BY id"_s;
    if (limit >= 0) {
        sql += u" LIMIT ?"_s;
        // Appended after the filter values because its placeholder is the last one in the
        // statement.
        args.append(limit);
    }

    QJsonArray rows;
    for (const SqlRow& row : db_.query(sql, args)) {
        QJsonObject object;
        for (qsizetype i = 0; i < selected.size(); ++i) {
            const ValueKind kind = selected.at(i) == u"id"_s ? ValueKind::Text : schema_.kind(*table, selected.at(i));
            object.insert(selected.at(i), jsonFromColumnValue(row.value(i), kind));
        }
        rows.append(object);
    }
    return rows;
}

}  // namespace tarvesk::server
