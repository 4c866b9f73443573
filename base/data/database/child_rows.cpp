#include "base/data/database/child_rows.h"

#include "base/core/errors/app_errors.h"

#include "base/data/database/dao_values.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tarvesk {

namespace {

// Parents per statement; keeps it well below SQLite's limit on bound arguments.
constexpr qsizetype kSliceSize = 400;

QVariantList argsOf(const QStringList& ids) {
    QVariantList args;
    args.reserve(ids.size());
    for (const QString& id : ids) args.append(id);
    return args;
}

// The stored read of one slice. Every slice has the same statement, its unused places null (a null is
// in no IN list), so that a connection prepares it once and a warm-up can prepare it in advance.
QString storedReadSql(const ChildTable& table) {
    return QStringLiteral("SELECT id, data FROM ps_data__") + table.name + QStringLiteral(" WHERE ") +
           storedParentTest(table) + QStringLiteral(" IN (") + placeholders(kSliceSize) + u')';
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

// One slice of parents and where their rows go.
struct Slice {
    AppDatabase db;
    const ChildTable& table;
    SyncedRowReader& reader;
    const QStringList& columns;  // id, then the fields
    const QHash<QString, qsizetype>& parents;
    qsizetype first;  // the slice's first parent
    QStringList ids;
    RowSink& sink;
};

}  // namespace

QString storedParentTest(const ChildTable& table) {
    return table.parentColumn == QLatin1String("id")
               ? QStringLiteral("id")
               : QStringLiteral("CAST(json_extract(data, '$.") + table.parentColumn + QStringLiteral("') AS TEXT)");
}

namespace {

// False, with the slice's rows taken back, when a row of the slice is not plain.
QCoro::Task<bool> readStored(const Slice& slice) {
    const ChildTable& table = slice.table;
    // The extension keeps a replicated table's rows as JSON in ps_data__<table>, which its view decodes
    // column by column.
    const QString sql = storedReadSql(table);

    const qsizetype parentField = fieldIndex(table, table.parentColumn) + 1;  // 0, the id, for "id"
    const qsizetype deletedField = fieldIndex(table, QStringLiteral("deleted_at")) + 1;
    QList<PlainRow::Value> values(slice.columns.size());
    QString id;  // values[0] points here
    bool plain = true;
    // Named, not made inside the co_await (README: coroutines under GCC 12).
    QVariantList args = argsOf(slice.ids);
    args.resize(kSliceSize);
    const SqlRowVisitor visit = [&](const SqlRowView& stored) {
        if (!plain) return;
        // Ids and rows of any type but text, and ids that would not order as their bytes, are the view's.
        const std::optional<QByteArrayView> idBytes = stored.text(0);
        const std::optional<QByteArrayView> data = stored.text(1);
        if (!idBytes || !data || !idBytes->isValidUtf8() || !slice.reader.read(*data, values.data() + 1)) {
            plain = false;
            return;
        }
        if (values[deletedField].kind != PlainRow::Value::Kind::Null) return;
        id = QString::fromUtf8(*idBytes);
        values[0] = PlainRow::Value{.kind = PlainRow::Value::Kind::Text, .text = &id, .integer = 0};
        const PlainRow::Value& parentId = values[parentField];
        if (parentId.kind != PlainRow::Value::Kind::Text) return;
        const qsizetype parent = slice.parents.value(*parentId.text, -1);
        if (parent < slice.first || parent >= slice.first + slice.ids.size()) return;  // not asked for here
        // The same text as the parent's id: share that string rather than keep another copy.
        values[parentField].text = &slice.ids[parent - slice.first];
        slice.sink.add(parent, PlainRow(slice.columns, values.constData()));
    };
    co_await slice.db.forEachRow(sql, args, visit);
    if (plain) co_return true;
    for (qsizetype i = 0; i < slice.ids.size(); ++i) slice.sink.clear(slice.first + i);
    co_return false;
}

QCoro::Task<void> readView(const Slice& slice) {
    const ChildTable& table = slice.table;
    QStringList selected;
    for (const QString& column : slice.columns) {
        if (column != QLatin1String("deleted_at")) selected.append(column);
    }
    const QString sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                        table.name + QStringLiteral(" WHERE deleted_at IS NULL AND ") + table.parentColumn +
                        QStringLiteral(" IN (") + placeholders(slice.ids.size()) + QStringLiteral(") ORDER BY ") +
                        table.order;
    const SqlRows found = co_await slice.db.rawQuery(sql, argsOf(slice.ids));
    for (const SqlRow& row : found) {
        const qsizetype parent = slice.parents.value(row.value(table.parentColumn).toString(), -1);
        if (parent >= 0) slice.sink.add(parent, row);
    }
}

}  // namespace

bool idBefore(const QString& a, const QString& b) { return codePointLess(a, b); }

SqlStatement childRowsWarmUp(const ChildTable& table) { return {storedReadSql(table), QVariantList(kSliceSize)}; }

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
    QStringList columns{QStringLiteral("id")};
    for (const SyncedRowReader::Field& field : std::as_const(table.fields)) columns.append(columnOf(field));
    QHash<QString, qsizetype> parents;
    parents.reserve(parentIds.size());
    for (qsizetype i = 0; i < parentIds.size(); ++i) parents.insert(parentIds[i], i);
    SyncedRowReader reader(table.fields);
    for (qsizetype from = 0; from < parentIds.size(); from += kSliceSize) {
        const Slice slice{db, table, reader, columns, parents, from, parentIds.mid(from, kSliceSize), sink};
        if (db.isSynced() && co_await readStored(slice)) continue;
        co_await readView(slice);
    }
}

}  // namespace tarvesk
