#include "server/change_applier.h"

#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/column_values.h"
#include "server/delivery_event_log.h"
#include "server/session_conflicts.h"
#include "server/sql_database.h"
#include "server/table_policy.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void badChange(qsizetype index, const QString& what) {
    throw ApiError(400, u"22023"_s, u"invalid change at position "_s + QString::number(index) + u": "_s + what);
}

[[noreturn]] void denied(const QString& table, const QString& why) {
    throw ApiError(403, u"42501"_s, u"permission denied for table "_s + table, why);
}

// A value a new row may carry in a guarded column without the column's resource.
bool isNeutral(const QString& column, const QVariant& value) {
    return value.isNull() || (column == u"conflict_status"_s && value.toString() == u"none"_s);
}

}  // namespace

QList<ChangeApplier::Change> ChangeApplier::parse(const QJsonValue& changes) const {
    if (!changes.isArray()) throw ApiError(400, u"22023"_s, u"\"changes\" must be a list of changes"_s);
    QList<Change> parsed;
    const QJsonArray list = changes.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) parsed.append(parseOne(list.at(i), i));
    return parsed;
}

ChangeApplier::Change ChangeApplier::parseOne(const QJsonValue& value, qsizetype index) const {
    if (!value.isObject()) badChange(index, u"not an object"_s);
    const QJsonObject object = value.toObject();
    if (!object.value(u"table"_s).isString()) badChange(index, u"\"table\" must be a text"_s);
    if (!object.value(u"id"_s).isString() || object.value(u"id"_s).toString().isEmpty())
        badChange(index, u"\"id\" must be a non-empty text"_s);
    if (!object.value(u"op"_s).isString()) badChange(index, u"\"op\" must be a text"_s);
    const QJsonValue data = object.value(u"data"_s);
    if (!data.isObject() && !data.isNull() && !data.isUndefined()) badChange(index, u"\"data\" must be an object"_s);

    Change change;
    const QString tableName = object.value(u"table"_s).toString();
    change.table = schema_.table(tableName);
    // The app may know tables and columns this server does not yet have; it retries later.
    if (!change.table) throw ApiError(400, u"P0001"_s, u"Table not writable: "_s + tableName);
    change.id = object.value(u"id"_s).toString();
    const QString op = object.value(u"op"_s).toString();
    if (op == u"PUT"_s) change.op = Op::Put;
    else if (op == u"PATCH"_s) change.op = Op::Patch;
    else if (op == u"DELETE"_s) change.op = Op::Delete;
    else badChange(index, u"unknown operation "_s + op);

    const QJsonObject columns = data.toObject();
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        if (it.key() == u"id"_s) {
            if (it.value() != QJsonValue(change.id)) badChange(index, u"\"data\" names another id"_s);
            continue;
        }
        if (!ServerSchema::hasColumn(*change.table, it.key()))
            throw ApiError(400, u"P0001"_s, u"Column not writable: "_s + tableName + u'.' + it.key());
        change.data.insert(it.key(), columnValueFromJson(it.value(), schema_.kind(*change.table, it.key()),
                                                         tableName + u'.' + it.key()));
    }
    return change;
}

void ChangeApplier::authorize(const Change& change, const std::optional<RowValues>& before,
                              const QStringList& resources, const QString& userId) const {
    const QString& table = change.table->name;
    if (!resources.contains(u"core"_s)) denied(table, u"the account is not active"_s);
    const TablePolicy& policy = TablePolicy::of(table);
    switch (policy.rule) {
    case TablePolicy::Rule::ServerOnly: denied(table, u"written by the server only"_s);
    case TablePolicy::Rule::OwnRow: {
        const auto owner = change.data.constFind(u"user_id"_s);
        const bool ownBefore = !before || before->value(u"user_id"_s).toString() == userId;
        const bool ownAfter = owner == change.data.constEnd() ? change.op != Op::Put : owner->toString() == userId;
        if (!ownBefore || !ownAfter) denied(table, u"a row of another user"_s);
        return;
    }
    case TablePolicy::Rule::DisplayNameOnly: {
        if (!resources.contains(policy.resource)) denied(table, u"needs "_s + policy.resource);
        const bool onlyName = change.data.keys() == QStringList{u"display_name"_s};
        if (change.op != Op::Patch || !onlyName) denied(table, u"only the display name may change"_s);
        return;
    }
    case TablePolicy::Rule::Resource: break;
    }
    bool needsTableResource = change.op != Op::Patch;
    for (auto it = change.data.constBegin(); it != change.data.constEnd(); ++it) {
        const QString guard = policy.columnResources.value(it.key());
        if (guard.isEmpty()) {
            needsTableResource = true;
            continue;
        }
        const bool changes = change.op == Op::Put ? !isNeutral(it.key(), it.value())
                                                  : !before || !RowStore::sameValue(before->value(it.key()), it.value());
        if (changes && !resources.contains(guard)) denied(table, u"column "_s + it.key() + u" needs "_s + guard);
    }
    if (needsTableResource && !resources.contains(policy.resource)) denied(table, u"needs "_s + policy.resource);
}

int ChangeApplier::apply(const QString& userId, const QJsonValue& changes) {
    const QList<Change> parsed = parse(changes);
    try {
        SqlTransaction transaction(db_);
        RowStore rows(db_);
        const QStringList resources = AccessRules(rows, schema_).resources(userId);
        for (const Change& change : parsed) {
            authorize(change, rows.find(*change.table, change.id), resources, userId);
            applyOne(rows, change, userId);
        }
        rows.flushLog();
        transaction.commit();
    } catch (const SqlError& error) {
        throw apiErrorFromSql(error);
    }
    return int(parsed.size());
}

void ChangeApplier::applyOne(RowStore& rows, const Change& change, const QString& userId) {
    const TableDefinition& table = *change.table;
    const std::optional<RowValues> before = rows.find(table, change.id);
    const bool sessions = table.name == u"machine_sessions"_s;

    if (change.op == Op::Delete) {
        if (!before) return;
        if (!ServerSchema::hasSoftDelete(table)) {
            rows.remove(table, change.id);
            afterWrite(rows, change, before, {}, userId);
        } else if (before->value(u"deleted_at"_s).isNull()) {
            RowValues after = *before;
            after.insert(u"deleted_at"_s, qlonglong(QDateTime::currentMSecsSinceEpoch()));
            rows.update(table, change.id, after);
            afterWrite(rows, change, before, after, userId);
        }
        return;
    }

    if (change.op == Op::Patch && !before) return;  // like an UPDATE that matches no row
    RowValues after = change.op == Op::Put ? RowValues{} : *before;
    for (auto it = change.data.constBegin(); it != change.data.constEnd(); ++it) after.insert(it.key(), it.value());
    for (const Column& column : table.columns)
        if (!after.contains(column.name)) after.insert(column.name, QVariant());

    const bool retimed = change.op == Op::Put || change.data.contains(u"started_at"_s) ||
                         change.data.contains(u"ended_at"_s) || change.data.contains(u"machine_id"_s);
    if (sessions && retimed) SessionConflicts(rows, schema_).settle(change.id, after);

    rows.put(table, change.id, after);
    afterWrite(rows, change, before, after, userId);
    if (sessions && retimed) SessionConflicts(rows, schema_).flagLater(change.id, after);
}

void ChangeApplier::afterWrite(RowStore& rows, const Change& change, const std::optional<RowValues>& before, const RowValues& after,
                               const QString& userId) {
    const QString& table = change.table->name;
    if (table == u"deliveries"_s && change.op != Op::Delete) {
        DeliveryEventLog(rows, schema_).record(change.id, before, after, userId);
    } else if (table == u"roles"_s) {
        AccessRules(rows, schema_).refreshRole(change.id);
    } else if (table == u"profiles"_s) {
        AccessRules(rows, schema_).refreshUser(change.id);
    }
}

}  // namespace tarvesk::server
