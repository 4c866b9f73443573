/*
 * Each write first reads the stored row, skips the SQL when nothing would change, and otherwise
 * has touch() remember the row's earlier state before changing it. flushLog() later reads each
 * remembered row again, compares the two states and writes the net difference to sync_ops and the
 * bucket log. The remembered rows live in touched_ until then, so the flush has to run on the same
 * RowStore that took the writes. Table and column names are put into the SQL text, while ids and
 * values are bound as parameters.
 */
#include "server/row_store.h"

#include "server/bucket_log.h"
#include "server/sql_database.h"

#include <QDateTime>
#include <QStringList>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

// The types are compared too because QVariant's == converts between numeric types: an integer 1
// and a real 1.0 would be equal there, but count as a change here.
bool RowStore::sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.typeId() == b.typeId() && a == b;
}

// A column missing from either map reads as an invalid QVariant and so equals a stored NULL; names
// the table does not have are ignored.
bool RowStore::sameRow(const TableDefinition& table, const RowValues& a, const RowValues& b) {
    for (const Column& column : table.columns)
        if (!sameValue(a.value(column.name), b.value(column.name))) return false;
    return true;
}

QString RowStore::columnList(const TableDefinition& table) {
    QStringList names;
    for (const Column& column : table.columns) names.append(quoted(column.name));
    return names.join(u", "_s);
}

// Relies on the column order columnList() selects in. For a query that selects id ahead of that
// list, firstColumn is 1; a position past the end of the result row reads as NULL.
RowValues RowStore::rowFromSql(const TableDefinition& table, const QVariantList& sqlRow, int firstColumn) {
    RowValues row;
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        row.insert(table.columns.at(i).name, sqlRow.value(firstColumn + i));
    return row;
}

std::optional<RowValues> RowStore::find(const TableDefinition& table, const QString& id) const {
    const auto found =
        db_.queryOne(u"SELECT "_s + columnList(table) + u" FROM "_s + quoted(table.name) + u" WHERE id = ?"_s, {id});
    if (!found) return std::nullopt;
    return rowFromSql(table, *found);
}

// Only the first call for a row has an effect, so `before` stays the state ahead of all its writes
// since the last flush. The table is kept as a pointer, so its definition must outlive the flush.
void RowStore::touch(const TableDefinition& table, const QString& id, const std::optional<RowValues>& before) {
    // The separator keeps table "a" with id "bc" apart from table "ab" with id "c".
    const QString key = table.name + u'\x1f' + id;
    if (touchedIndex_.contains(key)) return;
    touchedIndex_.insert(key, touched_.size());
    touched_.append({&table, id, before});
}

bool RowStore::put(const TableDefinition& table, const QString& id, const RowValues& values) {
    RowValues full;
    for (const Column& column : table.columns) full.insert(column.name, values.value(column.name));
    const std::optional<RowValues> before = find(table, id);
    if (before && sameRow(table, *before, full)) return false;
    touch(table, id, before);
    QStringList names{u"id"_s};
    QStringList marks{u"?"_s};
    QStringList assignments;
    QVariantList args{id};
    for (const Column& column : table.columns) {
        names.append(quoted(column.name));
        marks.append(u"?"_s);
        assignments.append(quoted(column.name) + u" = excluded."_s + quoted(column.name));
        args.append(full.value(column.name));
    }
    // An upsert rather than INSERT OR REPLACE, which would delete the row and trip the references to it.
    QString sql = u"INSERT INTO "_s + quoted(table.name) + u" ("_s + names.join(u", "_s) + u") VALUES ("_s +
                  marks.join(u", "_s) + u")"_s;
    // A table with no columns besides id has nothing to assign, and DO UPDATE SET needs at least
    // one assignment.
    sql += assignments.isEmpty() ? u" ON CONFLICT (id) DO NOTHING"_s
                                 : u" ON CONFLICT (id) DO UPDATE SET "_s + assignments.join(u", "_s);
    db_.run(sql, args);
    return true;
}

bool RowStore::update(const TableDefinition& table, const QString& id, const RowValues& values) {
    const std::optional<RowValues> before = find(table, id);
    if (!before) return false;
    QStringList assignments;
    QVariantList args;
    for (const Column& column : table.columns) {
        const auto value = values.constFind(column.name);
        if (value == values.constEnd() || sameValue(before->value(column.name), *value)) continue;
        assignments.append(quoted(column.name) + u" = ?"_s);
        args.append(*value);
    }
    if (assignments.isEmpty()) return false;
    touch(table, id, before);
    args.append(id);
    db_.run(u"UPDATE "_s + quoted(table.name) + u" SET "_s + assignments.join(u", "_s) + u" WHERE id = ?"_s, args);
    return true;
}

bool RowStore::remove(const TableDefinition& table, const QString& id) {
    const std::optional<RowValues> before = find(table, id);
    if (!before) return false;
    touch(table, id, before);
    db_.run(u"DELETE FROM "_s + quoted(table.name) + u" WHERE id = ?"_s, {id});
    return true;
}

void RowStore::flushLog() {
    if (touched_.isEmpty()) return;
    BucketLog buckets(db_);
    for (const Touched& row : touched_) {
        const QString owner = ServerSchema::ownerColumn(*row.table);
        const std::optional<RowValues> now = find(*row.table, row.id);
        if (!now) {
            // The row was inserted and removed again between two flushes, so there is no net
            // change to log.
            if (!row.before) continue;
            // The row is gone by now, so its owner can only come from the remembered state.
            log(*row.table, row.id, "REMOVE", owner.isEmpty() ? QVariant() : row.before->value(owner));
            buckets.record(*row.table, row.id, now);
        } else if (!row.before || !sameRow(*row.table, *row.before, *now)) {
            log(*row.table, row.id, "PUT", owner.isEmpty() ? QVariant() : now->value(owner));
            buckets.record(*row.table, row.id, now);
        }
    }
    touched_.clear();
    touchedIndex_.clear();
}

void RowStore::log(const TableDefinition& table, const QString& id, const char* op, const QVariant& owner) {
    db_.run(u"INSERT INTO sync_ops (table_name, row_id, op, owner_id, at_ms) VALUES (?, ?, ?, ?, ?)"_s,
            {table.name, id, QString::fromLatin1(op), owner, qlonglong(QDateTime::currentMSecsSinceEpoch())});
}

}  // namespace tarvesk::server
