#include "base/data/database/child_rows.h"

#include "base/core/errors/app_errors.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tarvesk {

namespace {

// The parent ids as one JSON array of strings, bound as a single text: one statement reads the rows of
// any number of parents (through json_each), and it is the same statement whatever their number.
QString jsonArrayOf(const QStringList& ids) {
    qsizetype size = 2;
    for (const QString& id : ids) size += id.size() + 3;
    QString json;
    json.reserve(size);
    json += u'[';
    const auto escaped = [](QChar c) { return c == u'"' || c == u'\\' || c.unicode() < 0x20; };
    for (const QString& id : ids) {
        if (json.size() > 1) json += u',';
        json += u'"';
        if (std::none_of(id.cbegin(), id.cend(), escaped)) {
            json += id;  // the usual id, a UUID
        } else {
            for (const QChar c : id) {
                if (!escaped(c)) {
                    json += c;
                } else if (c.unicode() < 0x20) {
                    json += QStringLiteral("\\u00") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
                } else {
                    json += u'\\';
                    json += c;
                }
            }
        }
        json += u'"';
    }
    json += u']';
    return json;
}

const QString kParentIdsSql = QStringLiteral(" IN (SELECT value FROM json_each(?))");

// The stored read of every parent's rows. The bound list is walked in its order and each id looked up in
// the index over the parent test (CROSS JOIN keeps that order), rather than the list first copied into a
// temporary index as an IN list is; the ids are distinct (see loadChildRows), so no row comes twice.
QString storedReadSql(const ChildTable& table) {
    const QString parent = table.parentColumn == QLatin1String("id")
                               ? QStringLiteral("d.id")
                               : QStringLiteral("CAST(json_extract(d.data, '$.") + table.parentColumn +
                                     QStringLiteral("') AS TEXT)");
    return QStringLiteral("SELECT d.id, d.data FROM json_each(?) CROSS JOIN ps_data__") + table.name +
           QStringLiteral(" AS d ON ") + parent + QStringLiteral(" = json_each.value");
}

QString columnOf(const SyncedRowReader::Field& field) { return QString::fromUtf8(field.key); }

qsizetype fieldIndex(const ChildTable& table, const QString& column) {
    for (qsizetype i = 0; i < table.fields.size(); ++i) {
        if (columnOf(table.fields[i]) == column) return i;
    }
    return -1;
}

// UTF-16 compared in code point order, which for strict texts is the order of their UTF-8 bytes: SQLite's
// BINARY collation.
bool codePointLess(QStringView a, QStringView b) {
    // Units above the surrogates move below them, the surrogates (code points past U+FFFF) to the top.
    const auto rank = [](char16_t unit) -> char16_t {
        if (unit < 0xD800) return unit;
        return unit >= 0xE000 ? unit - 0x800 : unit + 0x2000;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

// The parents of one load and where their rows go.
struct Load {
    AppDatabase db;
    const ChildTable& table;
    const QStringList& columns;  // id, then the fields
    const QStringList& ids;
    const QHash<QString, qsizetype>& parents;
    const QString& idsJson;
    RowSink& sink;
};

}  // namespace

QString storedParentTest(const ChildTable& table) {
    return table.parentColumn == QLatin1String("id")
               ? QStringLiteral("id")
               : QStringLiteral("CAST(json_extract(data, '$.") + table.parentColumn + QStringLiteral("') AS TEXT)");
}

namespace {

// False, with the rows taken back, when a row is not plain.
QCoro::Task<bool> readStored(const Load& load) {
    const ChildTable& table = load.table;
    // The extension keeps a replicated table's rows as JSON in ps_data__<table>, which its view decodes
    // column by column.
    const QString sql = storedReadSql(table);

    const qsizetype parentField = fieldIndex(table, table.parentColumn) + 1;  // 0, the id, for "id"
    const qsizetype deletedField = fieldIndex(table, QStringLiteral("deleted_at")) + 1;
    SyncedRowReader reader(table.fields);
    QList<PlainRow::Value> values(load.columns.size());
    QString id;  // values[0] points here
    bool plain = true;
    // Named, not made inside the co_await (README: coroutines under GCC 12).
    const QVariantList args{load.idsJson};
    const SqlRowVisitor visit = [&](const SqlRowView& stored) {
        if (!plain) return;
        // Ids and rows of any type but text, and ids that would not order as their bytes, are the view's.
        const std::optional<QByteArrayView> idBytes = stored.text(0);
        const std::optional<QByteArrayView> data = stored.text(1);
        if (!idBytes || !data || !idBytes->isValidUtf8() || !reader.read(*data, values.data() + 1)) {
            plain = false;
            return;
        }
        if (values[deletedField].kind != PlainRow::Value::Kind::Null) return;
        id = QString::fromUtf8(*idBytes);
        values[0] = PlainRow::Value{.kind = PlainRow::Value::Kind::Text, .text = &id, .integer = 0};
        const PlainRow::Value& parentId = values[parentField];
        if (parentId.kind != PlainRow::Value::Kind::Text) return;
        const qsizetype parent = load.parents.value(*parentId.text, -1);
        if (parent < 0) return;
        // The same text as the parent's id: share that string rather than keep another copy.
        values[parentField].text = &load.ids[parent];
        load.sink.add(parent, PlainRow(load.columns, values.constData()));
    };
    co_await load.db.forEachRow(sql, args, visit);
    if (plain) co_return true;
    for (qsizetype i = 0; i < load.ids.size(); ++i) load.sink.clear(i);
    co_return false;
}

QCoro::Task<void> readView(const Load& load) {
    const ChildTable& table = load.table;
    QStringList selected;
    for (const QString& column : load.columns) {
        if (column != QLatin1String("deleted_at")) selected.append(column);
    }
    const QString sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                        table.name + QStringLiteral(" WHERE deleted_at IS NULL AND ") + table.parentColumn +
                        kParentIdsSql + QStringLiteral(" ORDER BY ") + table.order;
    const QVariantList args{load.idsJson};
    const SqlRows found = co_await load.db.rawQuery(sql, args);
    for (const SqlRow& row : found) {
        const qsizetype parent = load.parents.value(row.value(table.parentColumn).toString(), -1);
        if (parent >= 0) load.sink.add(parent, row);
    }
}

}  // namespace

bool idBefore(const QString& a, const QString& b) { return codePointLess(a, b); }

SqlStatement childRowsWarmUp(const ChildTable& table) { return {storedReadSql(table), {QStringLiteral("[]")}}; }

ChildTable childTable(const QString& name, QString parentColumn, QString order, const QStringList& columns) {
    const QList<TableDefinition>& tables = syncedTables();
    const auto table = std::find_if(tables.cbegin(), tables.cend(), [&](const auto& t) { return t.name == name; });
    if (table == tables.cend()) throw ArgumentError(QStringLiteral("no synced table ") + name);
    ChildTable child{name, std::move(parentColumn), std::move(order), {}};
    for (const QString& column : columns) {
        const auto declared = std::find_if(table->columns.cbegin(), table->columns.cend(),
                                           [&](const Column& c) { return c.name == column; });
        if (declared == table->columns.cend()) {
            throw ArgumentError(QStringLiteral("no column ") + column + QStringLiteral(" in ") + name);
        }
        child.fields.append(SyncedRowReader::Field{column.toUtf8(), declared->type});
    }
    return child;
}

QCoro::Task<void> loadChildRows(AppDatabase db, ChildTable table, QStringList parentIds, RowSink& sink) {
    if (parentIds.isEmpty()) co_return;
    QStringList columns{QStringLiteral("id")};
    for (const SyncedRowReader::Field& field : std::as_const(table.fields)) columns.append(columnOf(field));
    QHash<QString, qsizetype> parents;
    parents.reserve(parentIds.size());
    for (qsizetype i = 0; i < parentIds.size(); ++i) parents.insert(parentIds[i], i);
    // A repeated id would bring its rows twice through the stored read's join.
    QStringList distinctIds;
    if (parents.size() < parentIds.size()) {
        for (qsizetype i = 0; i < parentIds.size(); ++i) {
            if (parents.value(parentIds[i]) == i) distinctIds.append(parentIds[i]);
        }
    }
    const QString idsJson = jsonArrayOf(distinctIds.isEmpty() ? parentIds : distinctIds);
    const Load load{db, table, columns, parentIds, parents, idsJson, sink};
    if (db.isSynced() && co_await readStored(load)) co_return;
    co_await readView(load);
}

}  // namespace tarvesk
