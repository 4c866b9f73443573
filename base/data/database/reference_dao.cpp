/*
 * Reads and writes the reference tables (clients, plans, machines, targets, delivery statuses,
 * roles, profiles and settings) as plain SQL over the app database. Reads turn rows into model
 * objects, many of them through one helper that skips rows stamped in deleted_at. Most writes
 * describe a row as an ordered list of column and value pairs, from which shared helpers build the
 * statement and its arguments. Removing a plan or a manual target only stamps deleted_at, and work
 * that looks before it writes, or writes several rows, runs in one transaction.
 */
#include "base/data/database/reference_dao.h"

#include "base/core/errors/app_errors.h"
#include "base/data/database/dao_values.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

namespace tarvesk {

namespace {

// Ids are made on the device, so a caller has the new row's id without asking a server for it.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// SQLite has no boolean type of its own, so flags are bound as the integers 1 and 0.
QVariant flagArg(bool flag) { return flag ? 1 : 0; }

// Keeps the list's order, because each value binds to the question mark at the same position in
// the statement built from the same list.
QVariantList valuesOf(const ColumnValues& columns) {
    QVariantList values;
    values.reserve(columns.size());
    for (const auto& column : columns) values.append(column.second);
    return values;
}

// Columns id and name_ar of clients give "INSERT INTO clients (id, name_ar) VALUES (?, ?)". Table
// and column names become part of the SQL text and only values are bound, so the names must come
// from code, not from input.
QString insertSql(const QString& table, const ColumnValues& columns) {
    QStringList names;
    QStringList marks;
    for (const auto& column : columns) {
        names.append(column.first);
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// "id" first with a new UUID v4, then the columns in order; returns the id.
QCoro::Task<QString> insertRow(AppDatabase db, QString table, ColumnValues columns) {
    const QString id = newId();
    // Added before the statement and its values are built from the list, so that both carry the id
    // in first place.
    columns.prepend({QStringLiteral("id"), id});
    co_await db.execute(insertSql(table, columns), valuesOf(columns));
    co_return id;
}

// Nothing is executed for an empty column list.
QCoro::Task<void> updateRow(AppDatabase db, QString table, QString id, ColumnValues columns) {
    // An UPDATE with nothing after SET is not valid SQL.
    if (columns.isEmpty()) co_return;
    QStringList assignments;
    for (const auto& column : columns) assignments.append(column.first + QStringLiteral(" = ?"));
    QVariantList args = valuesOf(columns);
    // The id goes last because its question mark stands in the WHERE clause, after those of SET:
    // sort_order 3 and active 1 give the arguments 3, 1, id.
    args.append(id);
    co_await db.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                            assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
                        args);
}

// Column names are written into the statement, so only plain identifiers are accepted.
void requireColumnName(const QString& name) {
    // The anchored pattern must match the whole name: "can_edit" passes, while "can edit", "2nd"
    // and an empty name are refused. Being static, it is built only once.
    static const QRegularExpression identifier(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    if (!identifier.match(name).hasMatch()) {
        throw StateError(QStringLiteral("Not a column name: ") + name);
    }
}

// Serves both the insert and the update of a status, so the two write the same columns. The id is
// left out because insertRow makes one and updateRow takes it separately.
ColumnValues statusColumns(const DeliveryStatus& status) {
    return {
        {QStringLiteral("name_ar"), textArg(status.nameAr)},
        {QStringLiteral("color"), textArg(status.color)},
        {QStringLiteral("sort_order"), status.sortOrder},
        {QStringLiteral("is_initial"), flagArg(status.isInitial)},
        {QStringLiteral("is_final"), flagArg(status.isFinal)},
        {QStringLiteral("is_cancelled"), flagArg(status.isCancelled)},
        {QStringLiteral("active"), flagArg(status.active)},
    };
}

}  // namespace

// Keeps the source of the database and not an open one; each method that needs the database awaits
// the source anew.
ReferenceDao::ReferenceDao(DatabaseSource database, Clock clock)
    : database_(std::move(database)),
      clock_(std::move(clock)) {}

// Milliseconds since 1970 in UTC, the unit deleted_at is stamped in when this clock is the one
// passed to the constructor.
ReferenceDao::Clock ReferenceDao::deviceClock() {
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The table and the order are joined into the SQL text unchecked, so callers pass fixed names
// only. Rows stamped in deleted_at stay in the table but are left out here.
QCoro::Task<SqlRows> ReferenceDao::live(QString table, QString orderBy) const {
    const AppDatabase db = co_await database_();
    co_return co_await db.rawQuery(QStringLiteral("SELECT * FROM ") + table +
                                   QStringLiteral(" WHERE deleted_at IS NULL ORDER BY ") + orderBy);
}

// --- reads ---

QCoro::Task<QList<Client>> ReferenceDao::clients() const {
    co_return mapRows<Client>(co_await live(QStringLiteral("clients"), QStringLiteral("sort_order, name_ar")));
}

// Descending order puts the plan with the latest start first.
QCoro::Task<QList<ClientPlan>> ReferenceDao::clientPlans() const {
    co_return mapRows<ClientPlan>(co_await live(QStringLiteral("client_plans"), QStringLiteral("start_date DESC")));
}

QCoro::Task<QList<DeliveryStatus>> ReferenceDao::deliveryStatuses() const {
    co_return mapRows<DeliveryStatus>(
        co_await live(QStringLiteral("delivery_statuses"), QStringLiteral("sort_order, name_ar")));
}

QCoro::Task<QList<Machine>> ReferenceDao::machines() const {
    co_return mapRows<Machine>(co_await live(QStringLiteral("machines"), QStringLiteral("sort_order, code")));
}

QCoro::Task<QList<MachineTarget>> ReferenceDao::machineTargets() const {
    co_return mapRows<MachineTarget>(co_await live(QStringLiteral("machine_targets"), QStringLiteral("id")));
}

// Goes past live, so no deleted_at condition applies; the profile reads below do the same.
QCoro::Task<QList<Role>> ReferenceDao::roles() const {
    const AppDatabase db = co_await database_();
    co_return mapRows<Role>(co_await db.rawQuery(QStringLiteral("SELECT * FROM roles ORDER BY name")));
}

QCoro::Task<QList<UserProfile>> ReferenceDao::profiles() const {
    const AppDatabase db = co_await database_();
    co_return mapRows<UserProfile>(co_await db.rawQuery(QStringLiteral("SELECT * FROM profiles ORDER BY username")));
}

QCoro::Task<std::optional<UserProfile>> ReferenceDao::profile(QString userId) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{userId};
    const SqlRows rows = co_await db.rawQuery(QStringLiteral("SELECT * FROM profiles WHERE id = ?"), args);
    if (rows.isEmpty()) co_return std::nullopt;
    co_return UserProfile::fromMap(rows.first());
}

// Maps user ids to names from public_profiles, not from the profiles table the reads above use. A
// user without a display name keeps an entry with empty text, so the id can still be found.
QCoro::Task<QHash<QString, QString>> ReferenceDao::displayNames() const {
    const AppDatabase db = co_await database_();
    const SqlRows rows = co_await db.rawQuery(QStringLiteral("SELECT id, display_name FROM public_profiles"));
    QHash<QString, QString> names;
    names.reserve(rows.size());
    for (const SqlRow& row : rows) {
        names.insert(rows::requiredText(row, "id"), rows::textOr(row, "display_name", QStringLiteral("")));
    }
    co_return names;
}

QCoro::Task<AppSettings> ReferenceDao::settings() const {
    // The order by id decides between duplicates: when two live rows share a key, the later insert
    // replaces the earlier, so the row with the higher id wins. setSetting picks its row by the
    // same rule, and the two must change together.
    const SqlRows rows = co_await live(QStringLiteral("app_settings"), QStringLiteral("id"));
    // A bad value never fails the read: AppSettings falls back to the key's default.
    SettingRows values;
    for (const SqlRow& row : rows) {
        const QVariant key = row.value(QStringLiteral("key"));
        if (rows::isNull(key)) continue;
        const QVariant value = row.value(QStringLiteral("value"));
        // A null value is kept as an entry without text, so the key itself is still passed on to
        // AppSettings.
        values.insert(key.toString(), rows::isNull(value) ? std::nullopt : std::optional(value.toString()));
    }
    co_return AppSettings::fromRows(values);
}

// --- writes ---

QCoro::Task<QString> ReferenceDao::addClient(QString nameAr, int sortOrder) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("name_ar"), textArg(nameAr)},
                         {QStringLiteral("sort_order"), sortOrder},
                         {QStringLiteral("active"), 1}};
    co_return co_await insertRow(db, QStringLiteral("clients"), std::move(columns));
}

// Adds the clients in one transaction, so a failure part way leaves none of them behind. The ids
// come back in the order of the names, and sort orders count up from the first: three names
// starting at 10 get 10, 11 and 12.
QCoro::Task<QStringList> ReferenceDao::addClients(QStringList namesAr, int firstSortOrder) const {
    if (namesAr.isEmpty()) co_return QStringList();
    const AppDatabase db = co_await database_();
    co_return co_await db.transaction([&namesAr, firstSortOrder](AppDatabase& tx) -> QCoro::Task<QStringList> {
        QStringList ids;
        for (qsizetype i = 0; i < namesAr.size(); ++i) {
            ColumnValues columns{{QStringLiteral("name_ar"), textArg(namesAr[i])},
                                 {QStringLiteral("sort_order"), firstSortOrder + int(i)},
                                 {QStringLiteral("active"), 1}};
            ids << co_await insertRow(tx, QStringLiteral("clients"), std::move(columns));
        }
        co_return ids;
    });
}

QCoro::Task<void> ReferenceDao::updateClient(Client client) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("name_ar"), textArg(client.nameAr)},
                         {QStringLiteral("sort_order"), client.sortOrder},
                         {QStringLiteral("active"), flagArg(client.active)}};
    co_await updateRow(db, QStringLiteral("clients"), client.id, std::move(columns));
}

QCoro::Task<QString> ReferenceDao::addClientPlan(ClientPlan plan) const {
    const AppDatabase db = co_await database_();
    co_return co_await insertRow(db, QStringLiteral("client_plans"), plan.toMap());
}

// The id is optional in a plan because a new one has none yet; without it there is no row to
// address, so the call fails before the database is asked for.
QCoro::Task<void> ReferenceDao::updateClientPlan(ClientPlan plan) const {
    if (!plan.id) throw StateError(QStringLiteral("A client plan without an id cannot be updated."));
    const AppDatabase db = co_await database_();
    ColumnValues columns = plan.toMap();
    // The owning client is dropped from the update, so editing a plan cannot move it to another
    // client, even if the object passed in names a different one.
    columns.removeIf([](const auto& column) { return column.first == QLatin1StringView("client_id"); });
    co_await updateRow(db, QStringLiteral("client_plans"), *plan.id, std::move(columns));
}

// Stamps the row instead of deleting it, which is enough for clientPlans to leave it out. Calling
// it again for the same plan overwrites the stamp with the newer time.
QCoro::Task<void> ReferenceDao::removeClientPlan(QString planId) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("deleted_at"), clock_()}};
    co_await updateRow(db, QStringLiteral("client_plans"), planId, std::move(columns));
}

QCoro::Task<QString> ReferenceDao::addMachine(QString code, QString nameAr, int sortOrder) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("code"), textArg(code)},
                         {QStringLiteral("name_ar"), textArg(nameAr)},
                         {QStringLiteral("sort_order"), sortOrder},
                         {QStringLiteral("active"), 1}};
    co_return co_await insertRow(db, QStringLiteral("machines"), std::move(columns));
}

QCoro::Task<void> ReferenceDao::updateMachine(Machine machine) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("code"), textArg(machine.code)},
                         {QStringLiteral("name_ar"), textArg(machine.nameAr)},
                         {QStringLiteral("sort_order"), machine.sortOrder},
                         {QStringLiteral("active"), flagArg(machine.active)}};
    co_await updateRow(db, QStringLiteral("machines"), machine.id, std::move(columns));
}

// Replaces the minutes of the live manual target for this machine, session type and phase, or adds
// one when there is none. Targets from another source are neither matched nor changed. The lookup
// and the write share a transaction, so another write cannot slip between them and leave two
// manual rows.
QCoro::Task<void> ReferenceDao::setManualTarget(QString machineId, SessionType sessionType, CookPhase phase,
                                                int minMinutes, int maxMinutes) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const QVariantList probe{machineId, toDb(sessionType), toDb(phase)};
        const SqlRows found = co_await tx.rawQuery(
            QStringLiteral("SELECT id FROM machine_targets WHERE deleted_at IS NULL AND machine_id = ? AND "
                           "session_type = ? AND phase = ? AND source = 'manual'"),
            probe);
        // A target cleared earlier carries deleted_at and is not found, so setting it again makes
        // a new row with a new id and leaves the old one stamped.
        if (found.isEmpty()) {
            const MachineTarget target{machineId, sessionType, phase, minMinutes, maxMinutes, TargetSource::manual};
            co_await insertRow(tx, QStringLiteral("machine_targets"), target.toMap());
        } else {
            const QVariantList args{minMinutes, maxMinutes, found.first().value(QStringLiteral("id"))};
            co_await tx.execute(
                QStringLiteral("UPDATE machine_targets SET min_minutes = ?, max_minutes = ? WHERE id = ?"), args);
        }
    });
}

// Takes the phase before the session type, the reverse of setManualTarget, while the arguments
// follow the question marks of the statement. It stamps every live manual row that matches, so
// duplicates go together, and does nothing when there is none.
QCoro::Task<void> ReferenceDao::clearManualTarget(QString machineId, CookPhase phase, SessionType sessionType) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{clock_(), machineId, toDb(sessionType), toDb(phase)};
    co_await db.execute(QStringLiteral("UPDATE machine_targets SET deleted_at = ? WHERE deleted_at IS NULL AND "
                                       "machine_id = ? AND session_type = ? AND phase = ? AND source = 'manual'"),
                        args);
}

// Saves the list as a whole or not at all. A status with an id is updated and one without is
// inserted; stored statuses missing from the list are left as they are, so leaving one out does
// not remove it.
QCoro::Task<void> ReferenceDao::saveDeliveryStatuses(QList<DeliveryStatus> statuses) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&statuses](AppDatabase& tx) -> QCoro::Task<void> {
        for (const DeliveryStatus& status : statuses) {
            if (status.id) {
                co_await updateRow(tx, QStringLiteral("delivery_statuses"), *status.id, statusColumns(status));
            } else {
                co_await insertRow(tx, QStringLiteral("delivery_statuses"), statusColumns(status));
            }
        }
    });
}

// Changes only what is given: without a display name the stored one stays, and flags not listed
// keep their values. Flag names become column names in the SQL, so each is checked first, and a
// bad one throws before the database is asked for and before anything is written.
QCoro::Task<void> ReferenceDao::updateRole(QString roleId, std::optional<QString> displayName, RoleFlags flags) const {
    ColumnValues columns;
    if (displayName) columns.append({QStringLiteral("display_name_ar"), textArg(*displayName)});
    for (const auto& [column, granted] : flags) {
        requireColumnName(column);
        columns.append({column, flagArg(granted)});
    }
    if (columns.isEmpty()) co_return;
    const AppDatabase db = co_await database_();
    co_await updateRow(db, QStringLiteral("roles"), roleId, std::move(columns));
}

// Writes to profiles, whereas displayNames reads public_profiles, to which no statement here
// writes.
QCoro::Task<void> ReferenceDao::renameUser(QString userId, QString displayName) const {
    const AppDatabase db = co_await database_();
    ColumnValues columns{{QStringLiteral("display_name"), textArg(displayName)}};
    co_await updateRow(db, QStringLiteral("profiles"), userId, std::move(columns));
}

QCoro::Task<void> ReferenceDao::setSetting(QString key, QString valueJson) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        // Two devices offline may each have added the key; `settings` reads the last live row by id, so
        // that is the row to write, or the saved value would stay invisible.
        const QVariantList probe{key};
        // With live rows "a1" and "b2" for one key, the descending order and the limit pick "b2",
        // the row whose value settings ends up with. The other row stays as it is.
        const SqlRows found = co_await tx.rawQuery(
            QStringLiteral("SELECT id FROM app_settings WHERE deleted_at IS NULL AND key = ? ORDER BY id DESC LIMIT 1"),
            probe);
        if (found.isEmpty()) {
            const QVariantList args{newId(), key, valueJson};
            co_await tx.execute(QStringLiteral("INSERT INTO app_settings (id, key, value) VALUES (?, ?, ?)"), args);
        } else {
            const QVariantList args{valueJson, found.first().value(QStringLiteral("id"))};
            co_await tx.execute(QStringLiteral("UPDATE app_settings SET value = ? WHERE id = ?"), args);
        }
    });
}

}  // namespace tarvesk
