/*
 * Turns a JSON list of changes into row writes inside one transaction. The whole list is parsed
 * first, so a malformed entry is refused before the transaction opens. Each change is then held
 * against its current row, gets guarded columns put back, is authorized and is written, so later
 * changes see what earlier ones left. Checks that depend on the end result, such as the delivery
 * events and the remaining manager, run after the loop and before the log is flushed and
 * committed. atStart_ and deliveries_ carry what those steps need to know about the call.
 */
#include "server/change_applier.h"

#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/column_values.h"
#include "server/delivery_event_log.h"
#include "server/ended_pauses.h"
#include "server/field_rules.h"
#include "server/receipt_image_rules.h"
#include "server/session_conflicts.h"
#include "server/sql_database.h"
#include "server/table_policy.h"
#include "server/user_accounts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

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
    // NULL is neutral in every guarded column, while the text "none" is neutral in conflict_status
    // alone.
    return value.isNull() || (column == u"conflict_status"_s && value.toString() == u"none"_s);
}

}  // namespace

QList<ChangeApplier::Change> ChangeApplier::parse(const QJsonValue& changes) const {
    if (!changes.isArray()) throw ApiError(400, u"22023"_s, u"\"changes\" must be a list of changes"_s);
    QList<Change> parsed;
    const QJsonArray list = changes.toArray();
    if (list.size() > kMaxChangesPerCall)
        throw ApiError(400, u"54000"_s,
                       u"too many changes in one call: "_s + QString::number(list.size()) + u", at most "_s +
                           QString::number(kMaxChangesPerCall));
    for (qsizetype i = 0; i < list.size(); ++i) parsed.append(parseOne(list.at(i), i));
    return parsed;
}

ChangeApplier::Change ChangeApplier::parseOne(const QJsonValue& value, qsizetype index) const {
    if (!value.isObject()) badChange(index, u"not an object"_s);
    const QJsonObject object = value.toObject();
    if (!object.value(u"table"_s).isString()) badChange(index, u"\"table\" must be a text"_s);
    const QString id = object.value(u"id"_s).toString();
    if (!object.value(u"id"_s).isString() || id.isEmpty()) badChange(index, u"\"id\" must be a non-empty text"_s);
    // Ids are looked up on every write and sent to every device: short, and text that stays itself in UTF-8.
    if (id.size() > kMaxIdLength)
        badChange(index, u"\"id\" is longer than "_s + QString::number(kMaxIdLength) + u" characters"_s);
    if (!id.isValidUtf16()) badChange(index, u"\"id\" is not valid text"_s);
    // A NUL or line break in an id cuts it short or splits it in the devices' stores and logs.
    if (std::any_of(id.cbegin(), id.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        badChange(index, u"\"id\" holds a control character"_s);
    if (!object.value(u"op"_s).isString()) badChange(index, u"\"op\" must be a text"_s);
    const QJsonValue data = object.value(u"data"_s);
    // A missing or null "data" counts as no columns, which suits a DELETE; toObject() below turns
    // either into an empty object.
    if (!data.isObject() && !data.isNull() && !data.isUndefined()) badChange(index, u"\"data\" must be an object"_s);

    Change change;
    const QString tableName = object.value(u"table"_s).toString();
    change.table = schema_.table(tableName);
    // The app may know tables and columns this server does not yet have; it retries later.
    if (!change.table) throw ApiError(400, u"P0001"_s, u"Table not writable: "_s + tableName);
    change.id = id;
    const QString op = object.value(u"op"_s).toString();
    if (op == u"PUT"_s)
        change.op = Op::Put;
    else if (op == u"PATCH"_s)
        change.op = Op::Patch;
    else if (op == u"DELETE"_s)
        change.op = Op::Delete;
    else
        badChange(index, u"unknown operation "_s + op);

    const QJsonObject columns = data.toObject();
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        if (it.key() == u"id"_s) {
            // The comparison is between JSON values, so the number 5 does not match the id "5". A
            // matching id is left out of change.data, which keeps checks on the set of sent
            // columns exact.
            if (it.value() != QJsonValue(change.id)) badChange(index, u"\"data\" names another id"_s);
            continue;
        }
        // One unknown column refuses the whole list; dropping it quietly would lose the value
        // while the client believes it stored.
        if (!ServerSchema::hasColumn(*change.table, it.key()))
            throw ApiError(400, u"P0001"_s, u"Column not writable: "_s + tableName + u'.' + it.key());
        change.data.insert(it.key(), columnValueFromJson(it.value(), schema_.kind(*change.table, it.key()),
                                                         tableName + u'.' + it.key()));
    }
    return change;
}

// Must run after keepGuardedColumns(), which puts stored values back into the change, and before
// applyOne(). It returns quietly when the change is allowed and throws otherwise.
void ChangeApplier::authorize(const Change& change, const std::optional<RowValues>& before,
                              const QStringList& resources, const QString& userId) const {
    const QString& table = change.table->name;
    if (!resources.contains(u"core"_s)) denied(table, u"the account is not active"_s);
    const TablePolicy& policy = TablePolicy::of(table);
    switch (policy.rule) {
    case TablePolicy::Rule::ServerOnly: denied(table, u"written by the server only"_s);
    case TablePolicy::Rule::OwnRow: {
        const auto owner = change.data.constFind(u"user_id"_s);
        // A row that does not exist yet counts as the caller's own. Leaving user_id out is fine
        // for PATCH and DELETE, where the stored owner stands, but a PUT without it would store
        // NULL and is refused. A PATCH that hands the row to another user fails on ownAfter.
        const bool ownBefore = !before || before->value(u"user_id"_s).toString() == userId;
        const bool ownAfter = owner == change.data.constEnd() ? change.op != Op::Put : owner->toString() == userId;
        if (!ownBefore || !ownAfter) denied(table, u"a row of another user"_s);
        return;
    }
    case TablePolicy::Rule::DisplayNameOnly: {
        if (!resources.contains(policy.resource)) denied(table, u"needs "_s + policy.resource);
        // The sent columns must be exactly this one, so an empty PATCH is refused as well as one
        // with an extra column.
        const bool onlyName = change.data.keys() == QStringList{u"display_name"_s};
        if (change.op != Op::Patch || !onlyName) denied(table, u"only the display name may change"_s);
        return;
    }
    case TablePolicy::Rule::Resource: break;
    }
    // PUT and DELETE need the table's own resource in any case. A PATCH needs it only when it
    // touches a column outside columnResources, so someone holding just a column's resource can
    // patch that column.
    bool needsTableResource = change.op != Op::Patch;
    for (auto it = change.data.constBegin(); it != change.data.constEnd(); ++it)
        if (!policy.columnResources.contains(it.key())) needsTableResource = true;
    // A guarded column changes when its new value differs from the stored one; a PUT over a stored row
    // sets every column it leaves out to NULL, so those are compared too. A new row may carry neutral values.
    for (auto it = policy.columnResources.constBegin(); it != policy.columnResources.constEnd(); ++it) {
        const QString& column = it.key();
        const bool given = change.data.contains(column);
        // A column left out matters only in a PUT over a stored row. In a new row it becomes NULL,
        // which is neutral, and a PATCH leaves it alone.
        if (!given && (change.op != Op::Put || !before)) continue;
        const QVariant value = change.data.value(column);
        // Going from one neutral value to another is no change: with NULL stored and "none" sent
        // for conflict_status, no resource is needed. For a new row, any value that is not neutral
        // counts as a change.
        const bool changes = before ? !RowStore::sameValue(before->value(column), value) &&
                                          !(isNeutral(column, value) && isNeutral(column, before->value(column)))
                                    : !isNeutral(column, value);
        if (changes && !resources.contains(it.value()))
            denied(table, u"column "_s + column + u" needs "_s + it.value());
    }
    if (needsTableResource && !resources.contains(policy.resource)) denied(table, u"needs "_s + policy.resource);
}

// Edits the change itself, so that authorize() then finds the stored value equal to the new one
// and asks for no resource. The columns it adds are all guarded ones, so they never make a PATCH
// need the table's resource.
void ChangeApplier::keepGuardedColumns(Change& change, const std::optional<RowValues>& before,
                                       const QStringList& resources) const {
    if (!before) return;
    const TablePolicy& policy = TablePolicy::of(change.table->name);
    for (auto it = policy.columnResources.constBegin(); it != policy.columnResources.constEnd(); ++it) {
        // A caller who holds the column's resource may really clear it, so the change stays as
        // sent.
        if (resources.contains(it.value())) continue;
        const QString& column = it.key();
        const bool given = change.data.contains(column);
        // Skips a column sent with a value of its own, which authorize() has to judge, and a
        // column left out of anything but a PUT. With "x" stored, a PUT without the column or a
        // PATCH setting it to NULL keeps "x", while a PATCH setting "y" goes on as "y" and is
        // denied.
        if (given ? !isNeutral(column, change.data.value(column)) : change.op != Op::Put) continue;
        change.data.insert(column, before->value(column));
    }
}

int ChangeApplier::apply(const QString& userId, const QJsonValue& changes) {
    QList<Change> parsed = parse(changes);
    try {
        SqlTransaction transaction(db_);
        RowStore rows(db_);
        // Worked out once, so the whole list is judged by the rights the caller had when the call
        // began, even if an earlier change alters roles or profiles.
        const QStringList resources = AccessRules(rows, schema_).resources(userId);
        bool touchesAccounts = false;
        for (Change& change : parsed) {
            touchesAccounts =
                touchesAccounts || change.table->name == u"roles"_s || change.table->name == u"profiles"_s;
            const std::optional<RowValues> before = rows.find(*change.table, change.id);
            // The separator is a control character, which parseOne() refuses in ids, so the id
            // cannot blur where the table name ends. atStart() must build the same key.
            const QString key = change.table->name + u'\x1f' + change.id;
            // Only the first touch of a row is kept; later changes to it would record a state made
            // by this call. An absent row is stored too, as an empty optional, which is why
            // contains() is asked and not the value.
            if (!atStart_.contains(key)) atStart_.insert(key, before);
            keepGuardedColumns(change, before, resources);
            if (change.table->name == u"receipt_images"_s)
                ReceiptImageRules::check(change.id, change.op == Op::Put, change.data, before, userId);
            authorize(change, before, resources, userId);
            applyOne(rows, change, before);
        }
        // Waits for the last change, so a delivery written several times is compared by its final
        // status. Being inside the transaction, the events are kept or dropped together with the
        // changes.
        recordDeliveryEvents(rows, userId);
        // A list written offline may take the manage right from the last one who still has it.
        if (touchesAccounts && !UserAccounts::hasActiveManager(db_))
            denied(u"roles"_s, u"no active user able to manage accounts would be left"_s);
        // Comes after the last write, so the log gets net changes, and before the commit, so rows
        // and log land together.
        rows.flushLog();
        transaction.commit();
    } catch (const SqlError& error) {
        // Only database errors are translated here; an ApiError thrown by a check leaves as it is.
        // Either way commit() is not reached.
        throw apiErrorFromSql(error);
    }
    // Counts changes that had no effect too, such as a DELETE of a missing row.
    return int(parsed.size());
}

std::optional<RowValues> ChangeApplier::atStart(const TableDefinition& table, const QString& id) const {
    // Empty both for a row that did not exist when the call began and for one the call has not
    // touched.
    return atStart_.value(table.name + u'\x1f' + id);
}

// `before` is the row as the previous change in the list left it, which can differ from atStart().
// Paths that write nothing return without afterWrite(), so they trigger no follow-up work.
void ChangeApplier::applyOne(RowStore& rows, const Change& change, const std::optional<RowValues>& before) {
    const TableDefinition& table = *change.table;
    const bool sessions = table.name == u"machine_sessions"_s;

    if (change.op == Op::Delete) {
        if (!before) return;
        if (!ServerSchema::hasSoftDelete(table)) {
            rows.remove(table, change.id);
            afterWrite(rows, change);
        } else if (before->value(u"deleted_at"_s).isNull()) {
            // A row that was already deleted when the call began keeps its time, so a replayed list that
            // revives and deletes it again leaves it as it was.
            const std::optional<RowValues> start = atStart(table, change.id);
            // If the row was deleted at time 1000 when the call began and the list revives it and
            // deletes it again, 1000 is written back. A row that was live or absent then gets the
            // current time.
            QVariant deletedAt = start ? start->value(u"deleted_at"_s) : QVariant();
            if (deletedAt.isNull()) deletedAt = qlonglong(QDateTime::currentMSecsSinceEpoch());
            RowValues after = *before;
            after.insert(u"deleted_at"_s, deletedAt);
            rows.update(table, change.id, after);
            afterWrite(rows, change);
        }
        // A row already marked as deleted arrives here unwritten and keeps its time.
        return;
    }

    if (change.op == Op::Patch && !before) return;  // like an UPDATE that matches no row
    // With a = 1 and b = 2 stored, a PUT of a = 3 ends with a = 3 and b NULL, since the loop over
    // the table's columns fills what is absent, while a PATCH of a = 3 keeps b = 2. Guarded values
    // put back earlier are part of change.data and so survive a PUT.
    RowValues after = change.op == Op::Put ? RowValues{} : *before;
    for (auto it = change.data.constBegin(); it != change.data.constEnd(); ++it) after.insert(it.key(), it.value());
    for (const Column& column : table.columns)
        if (!after.contains(column.name)) after.insert(column.name, QVariant());

    // A PUT always counts, because it also replaces the times and machine it leaves out.
    const bool retimed = change.op == Op::Put || change.data.contains(u"started_at"_s) ||
                         change.data.contains(u"ended_at"_s) || change.data.contains(u"machine_id"_s);
    if (sessions && retimed) SessionConflicts(rows, schema_).settle(change.id, after);

    // Gets the complete row, stored columns included, and comes after settle() so that it sees the
    // values about to be written.
    FieldRules(db_).check(table.name, change.id, after);
    rows.put(table, change.id, after);
    afterWrite(rows, change);
    if (sessions && retimed) SessionConflicts(rows, schema_).flagLater(change.id, after);
    // Asked after a write to any table: sessionOf() decides whether the row concerns a session,
    // and only then is anything closed.
    const EndedPauses pauses(rows, schema_);
    if (const std::optional<QString> session = pauses.sessionOf(table.name, change.id, after)) pauses.close(*session);
}

void ChangeApplier::afterWrite(RowStore& rows, const Change& change) {
    const QString& table = change.table->name;
    // Each id is kept once, in the order of first writing, for recordDeliveryEvents(). Deletes are
    // not noted, whereas the role and profile refreshes below also follow a delete.
    if (table == u"deliveries"_s && change.op != Op::Delete) {
        if (!deliveries_.contains(change.id)) deliveries_.append(change.id);
    } else if (table == u"roles"_s) {
        AccessRules(rows, schema_).refreshRole(change.id);
    } else if (table == u"profiles"_s) {
        AccessRules(rows, schema_).refreshUser(change.id);
    }
}

void ChangeApplier::recordDeliveryEvents(RowStore& rows, const QString& userId) {
    // One event per delivery whose status differs from what it was when the call began.
    const TableDefinition& table = *schema_.table(u"deliveries"_s);
    for (const QString& id : std::as_const(deliveries_)) {
        const std::optional<RowValues> now = rows.find(table, id);
        // A delivery written and then removed for good by the same list is no longer found and
        // gets no event.
        if (now) DeliveryEventLog(rows, schema_).record(id, atStart(table, id), *now, userId);
    }
    deliveries_.clear();
}

}  // namespace tarvesk::server
