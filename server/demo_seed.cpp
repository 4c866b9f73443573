/*
 * Fills an empty database with a demo plant in one transaction and returns the accounts to sign in
 * with. DemoSeed::run() stops if a user already exists; otherwise it creates roles and users, then
 * machines, sessions, clients, statuses, settings, trucks, devices and receipts. The order
 * matters: later steps use ids returned by earlier ones, and seedTrucks() reads clients, plans and
 * statuses back from the database. Rows go through one shared RowStore, and dates are counted from
 * the current day so that the data looks recent whenever it is seeded.
 */
#include "server/demo_seed.h"

#include "server/delivery_event_log.h"
#include "server/demo_receipts.h"
#include "server/demo_sessions.h"
#include "server/password_hasher.h"
#include "server/new_id.h"
#include "server/row_store.h"
#include "server/store.h"
#include "server/user_accounts.h"

#include <QDate>
#include <QDateTime>

#include <tuple>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// `flags` names the can_ columns of the roles table that are switched on; those not listed are
// stored as 0.
struct DemoRole {
    QString name;
    QString displayName;
    QStringList flags;
};

// Writes the rows that need little or no history. machines() returns ids for the caller to pass
// on, while clients() and statuses() return nothing and are found again by query, so their
// sort_order values have to stay in step with seedTrucks().
class Seeder {
public:
    Seeder(RowStore& rows, const ServerSchema& schema)
        : schema_(schema),
          rows_(rows) {}

    // Returns the new id so that dependent rows can point to it. The table pointer is dereferenced
    // unchecked, so `table` must be a name the schema knows.
    QString insert(const QString& table, const RowValues& values) {
        const QString id = newId();
        rows_.put(*schema_.table(table), id, values);
        return id;
    }

    // Goes through the schema's columns rather than the role's flags, so each can_ column gets an
    // explicit 0 or 1. The operator, for example, gets 1 in can_view_stopwatch and 0 in the rest.
    // A flag with no column of that name has no effect.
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
            // Four targets for each of the three cookers make twelve rows: three phases for a
            // normal session and one for roasting.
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
        // The far end date keeps this renewing plan open. Its target of 20 is what seedTrucks()
        // exceeds with 21 trucks.
        insert(u"client_plans"_s, {{u"client_id"_s, first},
                                   {u"unit"_s, u"trucks"_s},
                                   {u"target"_s, 20.0},
                                   {u"period_type"_s, u"monthly"_s},
                                   {u"start_date"_s, monthStart},
                                   {u"end_date"_s, u"9999-12-31"_s},
                                   {u"auto_renew"_s, qlonglong(1)}});
        // The contract ends on the last day of its sixth month: a start on 1 March plus six months
        // is 1 September, and one day less is 31 August.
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
        // seedTrucks() picks statuses by their position in this list, which becomes sort_order 1
        // to 4. Moving an entry would give the demo trucks the wrong status.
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

    // Three devices that last synced minutes, hours and two days ago.
    void devices(const QStringList& userIds) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The first number is an index into `userIds`, so it depends on the order in which run()
        // creates the accounts.
        const QList<std::tuple<int, const char*, const char*, qint64>> devices = {
            {0, "admin", "1.4.0", now - 5LL * 60 * 1000},
            {1, "staff", "1.4.0", now - 3LL * 3600 * 1000},
            {2, "staff", "1.3.2", now - 50LL * 3600 * 1000}};
        for (const auto& [user, flavor, version, syncedAt] : devices) {
            // Skips a device whose user wasn't created instead of reading past the end of the
            // list.
            if (user >= userIds.size()) continue;
            insert(u"device_status"_s, {{u"user_id"_s, userIds[user]},
                                        {u"device_id"_s, newId()},
                                        {u"app_flavor"_s, QString::fromLatin1(flavor)},
                                        {u"app_version"_s, QString::fromLatin1(version)},
                                        {u"last_synced_at"_s, syncedAt}});
        }
    }

    // Values are JSON text, as the settings screen writes them.
    void settings() {
        // A text value needs its own quotes to be valid JSON, as in `"friday"`; numbers are
        // written bare.
        const QList<std::pair<QString, QString>> settings = {{u"schema_version"_s, u"12"_s},
                                                             {u"week_start_day"_s, u"\"friday\""_s},
                                                             {u"production_day_start_hour"_s, u"7"_s},
                                                             {u"planned_hours_per_day"_s, u"16"_s},
                                                             {u"truck_tons"_s, u"8.5"_s},
                                                             {u"last_backup_at"_s, QString::number(aDayAgo())}};
        for (const auto& [key, value] : settings) insert(u"app_settings"_s, {{u"key"_s, key}, {u"value"_s, value}});
    }

private:
    static qint64 aDayAgo() { return QDateTime::currentMSecsSinceEpoch() - 24LL * 3600 * 1000; }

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
    // Writes nothing unless clients() and statuses() have run, since the lines below index two
    // clients and four statuses directly.
    if (clients.size() < 2 || statuses.size() < 4) return;
    const QString first = clients[0][0].toString();
    const QString second = clients[1][0].toString();
    // Gives a null QVariant for a client without a plan, which leaves the truck's plan_id empty.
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
    // Each plan has a price per ton; a few trucks have one of their own.
    const QList<SqlRow> plans = db.query(u"SELECT id FROM client_plans"_s);
    double planPrice = 1200;
    for (const SqlRow& plan : plans) {
        // The price row takes the plan's id as its own, which ties one price to one plan. The
        // first plan read gets 1200 and the next 1350; the query sets no order, so either client
        // may have the higher one.
        rows.put(*schema.table(u"plan_prices"_s), plan[0].toString(),
                 {{u"price_per_ton"_s, planPrice}, {u"created_at"_s, now}});
        planPrice += 150;
    }
    int priced = 0;
    // Counts the trucks it is called for and prices the 4th, 8th, 12th and so on. As with plans,
    // the price row shares the truck's id.
    const auto priceOwn = [&](const QString& truckId) {
        if (++priced % 4 != 0) return;
        rows.put(*schema.table(u"delivery_prices"_s), truckId, {{u"price_per_ton"_s, 1450.0}, {u"created_at"_s, now}});
    };
    // Shared by all calls of add(), which moves it on by a minute per truck. Trucks therefore get
    // distinct creation times in the order they are added, and the loading times below vary with
    // it.
    qint64 created = now - 40LL * 24 * 3600 * 1000;
    const auto add = [&](const QString& client, const QDate& day, const QString& status, const QVariant& weight,
                         const QString& plate) {
        // Both plans start on the first of this month, so trucks of earlier days belong to none.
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
        // A truck that isn't done needs a single write and one event with no previous row, stamped
        // with its creation time.
        if (status != done) {
            rows.put(*schema.table(u"deliveries"_s), id, values);
            events.record(id, std::nullopt, values, supervisorId);
            created += 60 * 1000;
            return;
        }
        // A loaded truck went through loading on its day: the loading time the dashboard averages.
        RowValues loadingValues = values;
        // Loading starts between 8:00 and 9:59, spread by the creation time in minutes. If that
        // count is 29,000,000, the remainder by 120 is 80, so loading starts at 9:20.
        const qint64 loadingAt = QDateTime(day, QTime(8, 0)).toMSecsSinceEpoch() + (created / 60000 % 120) * 60000;
        loadingValues.insert(u"status_id"_s, loading);
        loadingValues.insert(u"status_changed_at"_s, loadingAt);
        rows.put(*schema.table(u"deliveries"_s), id, loadingValues);
        events.record(id, std::nullopt, loadingValues, supervisorId);
        // Loading takes 35 to 64 minutes. With the same count of 29,000,000 the remainder by 30 is
        // 20, so it lasts 55 minutes and ends at 10:15.
        const RowValues doneValues{{u"status_id"_s, done},
                                   {u"status_changed_at"_s, loadingAt + (35 + created / 60000 % 30) * 60000}};
        rows.update(*schema.table(u"deliveries"_s), id, doneValues);
        // The update names two columns only, so the complete new row is built by laying them over
        // the loading row. Recording it after the insert's event gives the truck a history of
        // loading, then done.
        RowValues after = loadingValues;
        for (auto it = doneValues.cbegin(); it != doneValues.cend(); ++it) after.insert(it.key(), it.value());
        events.record(id, loadingValues, after, supervisorId);
        if (weight.isValid()) priceOwn(id);
        created += 60 * 1000;
    };
    // Past days are done, today is loading and later days are new; the loops below override this
    // for single days.
    const auto stateOn = [&](const QDate& day) { return day < today ? done : (day == today ? loading : fresh); };
    // Weights cycle through 8.0, 8.5 and 9.0 tons. Today and later days have none, as those trucks
    // aren't loaded yet.
    const auto weightOn = [&](const QDate& day, int n) {
        return day < today ? QVariant(8.0 + (n % 3) * 0.5) : QVariant();
    };

    // The second client: one truck a day except Fridays, three weeks back and one ahead.
    int n = 0;
    // `n` also advances on skipped Fridays, so a plate number follows from the day: 100 for the
    // first day and 121 for today.
    for (QDate day = today.addDays(-21); day <= today.addDays(7); day = day.addDays(1), ++n) {
        if (day.dayOfWeek() == Qt::Friday) continue;
        QString status = stateOn(day);
        // These overrides come after the Friday check, so one that falls on a Friday is left out.
        // They also clear the weight, which is passed only for a done truck.
        if (day == today.addDays(-1)) status = loading;  // late
        if (day == today.addDays(-2)) status = fresh;    // late
        if (day == today.addDays(-5)) status = cancelled;
        add(second, day, status, status == done ? weightOn(day, n) : QVariant(), u"ق ن "_s + QString::number(100 + n));
    }
    // The first client: every other day the month before, then 21 trucks over the first two weeks of its
    // monthly plan of 20.
    for (QDate day = monthStart.addDays(-14); day < monthStart; day = day.addDays(2))
        add(first, day, done, weightOn(day, 1), {});
    for (int k = 0; k < 21; ++k) {
        // Integer division gives days 0, 0, 1, 2, 2, 3 and so on up to 13 for k = 20: two trucks
        // on one day, one on the next. Early in the month many of these days are still ahead, so
        // their trucks are new.
        const QDate day = monthStart.addDays(k * 2 / 3);
        const QString status = day == today.addDays(-3) ? fresh : stateOn(day);  // one more late
        add(first, day, status, status == done ? weightOn(day, k) : QVariant(), {});
    }
}

}  // namespace

// Returns nothing if the database already has a user, otherwise the accounts with their readable
// passwords. The check and all writes happen inside one locked() call.
std::optional<QList<DemoAccount>> DemoSeed::run(Store& store, const QString& password, const QString& receiptFolder) {
    return store.locked([&](SqlDatabase& db) -> std::optional<QList<DemoAccount>> {
        if (db.queryOne(u"SELECT 1 FROM auth_users LIMIT 1"_s)) return std::nullopt;
        SqlTransaction transaction(db);
        RowStore rows(db);
        Seeder seed(rows, store.schema());
        QStringList allFlags;
        // The manager's flags are collected from the schema, so a can_ column added later is
        // switched on for this role without a change here.
        for (const Column& column : store.schema().table(u"roles"_s)->columns)
            if (column.name.startsWith(u"can_"_s)) allFlags.append(column.name);
        // The order of this list sets the positions in `userIds`: 0 is the manager, 1 the
        // supervisor and 2 the operator. The sessions, devices and receipts below rely on it.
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
            // With an empty `password` each account gets a random one of its own. The returned
            // account is the only place it can be read, since users.create() is given just the
            // hash.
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
        // Has to follow clients() and statuses(), whose rows it looks up, and the loop above,
        // which sets `supervisorId`.
        seedTrucks(rows, store.schema(), supervisorId);
        seed.devices(userIds);
        DemoReceipts(rows, store.schema())
            .write(userIds[0], receiptFolder, QDate::currentDate(), QDateTime::currentMSecsSinceEpoch());
        // Called before the commit so that whatever it writes to the database becomes part of the
        // same transaction as the rows.
        rows.flushLog();
        transaction.commit();
        return accounts;
    });
}

}  // namespace tarvesk::server
