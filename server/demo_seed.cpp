#include "server/demo_seed.h"

#include "server/delivery_event_log.h"
#include "server/demo_sessions.h"
#include "server/password_hasher.h"
#include "server/row_store.h"
#include "server/store.h"
#include "server/user_accounts.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct DemoRole {
    QString name;
    QString displayName;
    QStringList flags;
};

class Seeder {
public:
    Seeder(RowStore& rows, const ServerSchema& schema)
        : schema_(schema),
          rows_(rows) {}

    QString insert(const QString& table, const RowValues& values) {
        const QString id = newId();
        rows_.put(*schema_.table(table), id, values);
        return id;
    }

    QString role(const DemoRole& role) {
        RowValues values{{u"name"_s, role.name}, {u"display_name_ar"_s, role.displayName}};
        for (const Column& column : schema_.table(u"roles"_s)->columns)
            if (column.name.startsWith(u"can_"_s))
                values.insert(column.name, qlonglong(role.flags.contains(column.name)));
        return insert(u"roles"_s, values);
    }

    // The cookers' ids in their order.
    QStringList machines() {
        const QString cooker = u"كوكر"_s;
        QStringList ids;
        for (int n = 1; n <= 3; ++n) {
            const QString machine = insert(u"machines"_s, {{u"code"_s, u"C"_s + QString::number(n)},
                                                           {u"name_ar"_s, cooker + u' ' + QString::number(n)},
                                                           {u"sort_order"_s, qlonglong(n)},
                                                           {u"active"_s, qlonglong(1)}});
            ids.append(machine);
            struct Target {
                const char* type;
                const char* phase;
                qlonglong min, max;
            };
            for (const Target& t : {Target{"normal", "boiling", 20, 30}, Target{"normal", "pressurizing", 10, 20},
                                    Target{"normal", "drying", 40, 60}, Target{"roasting", "roasting", 30, 45}})
                insert(u"machine_targets"_s, {{u"machine_id"_s, machine},
                                              {u"session_type"_s, QString::fromLatin1(t.type)},
                                              {u"phase"_s, QString::fromLatin1(t.phase)},
                                              {u"min_minutes"_s, t.min},
                                              {u"max_minutes"_s, t.max},
                                              {u"source"_s, u"seed"_s}});
        }
        return ids;
    }

    void clients() {
        const QDate today = QDate::currentDate();
        const QString monthStart = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
        const QString first = insert(
            u"clients"_s, {{u"name_ar"_s, u"شركة أ"_s}, {u"sort_order"_s, qlonglong(1)}, {u"active"_s, qlonglong(1)}});
        const QString second = insert(
            u"clients"_s, {{u"name_ar"_s, u"شركة ب"_s}, {u"sort_order"_s, qlonglong(2)}, {u"active"_s, qlonglong(1)}});
        insert(u"client_plans"_s, {{u"client_id"_s, first},
                                   {u"unit"_s, u"trucks"_s},
                                   {u"target"_s, 20.0},
                                   {u"period_type"_s, u"monthly"_s},
                                   {u"start_date"_s, monthStart},
                                   {u"end_date"_s, u"9999-12-31"_s},
                                   {u"auto_renew"_s, qlonglong(1)}});
        insert(
            u"client_plans"_s,
            {{u"client_id"_s, second},
             {u"unit"_s, u"tons"_s},
             {u"target"_s, 500.0},
             {u"period_type"_s, u"contract"_s},
             {u"start_date"_s, monthStart},
             {u"end_date"_s, QDate::fromString(monthStart, Qt::ISODate).addMonths(6).addDays(-1).toString(Qt::ISODate)},
             {u"auto_renew"_s, qlonglong(0)}});
    }

    void statuses() {
        struct Status {
            QString name;
            const char* color;
            bool initial, final, cancelled;
        };
        const QList<Status> statuses = {{u"جديد"_s, "#9E9E9E", true, false, false},
                                        {u"جاري التحميل"_s, "#2196F3", false, false, false},
                                        {u"تم"_s, "#4CAF50", false, true, false},
                                        {u"ملغي"_s, "#F44336", false, false, true}};
        qlonglong order = 0;
        for (const Status& s : statuses)
            insert(u"delivery_statuses"_s, {{u"name_ar"_s, s.name},
                                            {u"color"_s, QString::fromLatin1(s.color)},
                                            {u"sort_order"_s, ++order},
                                            {u"is_initial"_s, qlonglong(s.initial)},
                                            {u"is_final"_s, qlonglong(s.final)},
                                            {u"is_cancelled"_s, qlonglong(s.cancelled)},
                                            {u"active"_s, qlonglong(1)}});
    }

    // Values are JSON text, as the settings screen writes them.
    void settings() {
        const QList<std::pair<QString, QString>> settings = {{u"schema_version"_s, u"12"_s},
                                                             {u"week_start_day"_s, u"\"friday\""_s},
                                                             {u"production_day_start_hour"_s, u"7"_s},
                                                             {u"planned_hours_per_day"_s, u"16"_s},
                                                             {u"truck_tons"_s, u"8.5"_s}};
        for (const auto& [key, value] : settings) insert(u"app_settings"_s, {{u"key"_s, key}, {u"value"_s, value}});
    }

private:
    const ServerSchema& schema_;
    RowStore& rows_;
};

// A few weeks of trucks around today for the demo clients: most loaded, a few still open after their
// day (late), one cancelled, and the first client's monthly plan run past its target.
void seedTrucks(RowStore& rows, const ServerSchema& schema, const QString& supervisorId) {
    SqlDatabase& db = rows.db();
    const QList<SqlRow> clients = db.query(u"SELECT id FROM clients ORDER BY sort_order"_s);
    const QList<SqlRow> statuses =
        db.query(u"SELECT id FROM delivery_statuses ORDER BY sort_order"_s);  // new, loading, done, cancelled
    if (clients.size() < 2 || statuses.size() < 4) return;
    const QString first = clients[0][0].toString();
    const QString second = clients[1][0].toString();
    const auto planOf = [&db](const QString& client) {
        const std::optional<SqlRow> plan = db.queryOne(u"SELECT id FROM client_plans WHERE client_id = ?"_s, {client});
        return plan ? plan->value(0) : QVariant();
    };
    const QString fresh = statuses[0][0].toString();
    const QString loading = statuses[1][0].toString();
    const QString done = statuses[2][0].toString();
    const QString cancelled = statuses[3][0].toString();

    const QDate today = QDate::currentDate();
    const QDate monthStart(today.year(), today.month(), 1);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    DeliveryEventLog events(rows, schema);
    qint64 created = now - 40LL * 24 * 3600 * 1000;
    const auto add = [&](const QString& client, const QDate& day, const QString& status, const QVariant& weight,
                         const QString& plate) {
        const QVariant plan = day >= monthStart ? planOf(client) : QVariant();
        const RowValues values{{u"client_id"_s, client},
                               {u"plan_id"_s, plan},
                               {u"scheduled_date"_s, day.toString(Qt::ISODate)},
                               {u"status_id"_s, status},
                               {u"status_changed_at"_s, created},
                               {u"weight_tons"_s, weight},
                               {u"truck_plate"_s, plate},
                               {u"driver_name"_s, QString()},
                               {u"notes"_s, QString()},
                               {u"created_at"_s, created},
                               {u"created_by"_s, supervisorId}};
        const QString id = newId();
        rows.put(*schema.table(u"deliveries"_s), id, values);
        events.record(id, std::nullopt, values, supervisorId);
        created += 60 * 1000;
    };
    const auto stateOn = [&](const QDate& day) { return day < today ? done : (day == today ? loading : fresh); };
    const auto weightOn = [&](const QDate& day, int n) {
        return day < today ? QVariant(8.0 + (n % 3) * 0.5) : QVariant();
    };

    // The second client: one truck a day except Fridays, three weeks back and one ahead.
    int n = 0;
    for (QDate day = today.addDays(-21); day <= today.addDays(7); day = day.addDays(1), ++n) {
        if (day.dayOfWeek() == Qt::Friday) continue;
        QString status = stateOn(day);
        if (day == today.addDays(-1)) status = loading;  // late
        if (day == today.addDays(-2)) status = fresh;    // late
        if (day == today.addDays(-5)) status = cancelled;
        add(second, day, status, status == done ? weightOn(day, n) : QVariant(), u"ق ن "_s + QString::number(100 + n));
    }
    // The first client: every other day the month before, then 21 trucks over the first two weeks of its
    // monthly plan of 20.
    for (QDate day = monthStart.addDays(-14); day < monthStart; day = day.addDays(2))
        add(first, day, done, QVariant(), {});
    for (int k = 0; k < 21; ++k) {
        const QDate day = monthStart.addDays(k * 2 / 3);
        const QString status = day == today.addDays(-3) ? fresh : stateOn(day);  // one more late
        add(first, day, status, QVariant(), {});
    }
}

}  // namespace

std::optional<QList<DemoAccount>> DemoSeed::run(Store& store, const QString& password) {
    return store.locked([&](SqlDatabase& db) -> std::optional<QList<DemoAccount>> {
        if (db.queryOne(u"SELECT 1 FROM auth_users LIMIT 1"_s)) return std::nullopt;
        SqlTransaction transaction(db);
        RowStore rows(db);
        Seeder seed(rows, store.schema());
        QStringList allFlags;
        for (const Column& column : store.schema().table(u"roles"_s)->columns)
            if (column.name.startsWith(u"can_"_s)) allFlags.append(column.name);
        const QList<std::pair<DemoRole, QString>> roles = {
            {{u"manager"_s, u"مدير"_s, allFlags}, u"manager"_s},
            {{u"supervisor"_s,
              u"مشرف"_s,
              {u"can_view_dashboard"_s, u"can_view_trucks"_s, u"can_view_stopwatch"_s, u"can_export"_s,
               u"can_review_conflicts"_s}},
             u"supervisor"_s},
            {{u"operator"_s, u"مشغل"_s, {u"can_view_stopwatch"_s}}, u"operator"_s},
        };
        QList<DemoAccount> accounts;
        QStringList userIds;
        UserAccounts users(rows, store.schema());
        QString supervisorId;
        for (const auto& [role, username] : roles) {
            const QString roleId = seed.role(role);
            const DemoAccount account{username, username + u'@' + QString::fromLatin1(kDomain),
                                      password.isEmpty() ? QString::fromLatin1(randomToken(12)) : password};
            const QString userId =
                users.create({account.username, account.email, PasswordHasher::hash(account.password), role.displayName,
                              roleId, true});
            userIds.append(userId);
            if (username == u"supervisor"_s) supervisorId = userId;
            accounts.append(account);
        }
        const QStringList cookers = seed.machines();
        // The supervisor and the operator run the cookers.
        DemoSessions(rows, store.schema())
            .write(cookers, {userIds[1], userIds[2]}, QDateTime::currentMSecsSinceEpoch());
        seed.clients();
        seed.statuses();
        seed.settings();
        seedTrucks(rows, store.schema(), supervisorId);
        rows.flushLog();
        transaction.commit();
        return accounts;
    });
}

}  // namespace tarvesk::server
