/*
 * Runs the reference data access object against a real synced database, covering clients,
 * machines, plans, targets, statuses, roles, profiles and settings. Tests seed rows with plain
 * SQL, call the object through run, which waits for the coroutine, and compare its lists or the
 * stored rows. Removing a plan or a manual target stamps deleted_at from the test's clock and
 * leaves the row in its table, so such rows are read directly while the lists must hide them. Some
 * writes are also followed into ps_crud, the queue of changes waiting for upload.
 */
#include "base/data/database/reference_dao.h"
#include "tests/support/async.h"
#include "tests/support/synced_database_test.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace tarvesk {
namespace {

constexpr qint64 kT0 = 1'710'000'000'000;

// The session's encrypted synced database in a temporary folder; the DAO's device clock is ours.
class ReferenceDaoTest : public test::SyncedDatabaseTest {
protected:
    // Seeding rows can add to the queue too, so tests compare with a count taken just before the
    // calls they check.
    qint64 queued() { return count("ps_crud"); }

    // T is void for calls such as renameUser. Returning the result of a void call is allowed, so
    // one helper serves reads and writes.
    template <typename T>
    T run(QCoro::Task<T> task) {
        return test::await(std::move(task));
    }

    // The DAO's clock reads this field at each call, so a test moves time by assigning to it.
    qint64 now_ = kT0;
    ReferenceDao dao_{[this]() -> QCoro::Task<AppDatabase> { co_return db_; }, [this] { return now_; }};
};

TEST_F(ReferenceDaoTest, ListsLiveRowsInTheirOrder) {
    // The order is sort_order, then name: c3 comes first with 1, then c2 before c1, as both have 2
    // and alif sorts before ba. c2 is inactive and still listed, since only deleted_at hides a
    // row.
    exec(
        "INSERT INTO clients (id, name_ar, sort_order, active) VALUES ('c1', 'ب', 2, 1), ('c2', 'أ', 2, 0), "
        "('c3', 'ج', 1, 1)");
    exec("INSERT INTO clients (id, name_ar, sort_order, active, deleted_at) VALUES ('c4', 'د', 0, 1, 5)");
    // Equal sort_order again: K1 comes before K2, so m2 precedes m1 although it was inserted
    // later.
    exec(
        "INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES ('m1', 'K2', 'ك٢', 1, 1), "
        "('m2', 'K1', 'ك١', 1, 1), ('m3', 'K0', 'ك٠', 1, 1)");
    exec("UPDATE machines SET deleted_at = 9 WHERE id = 'm3'");
    // The plan that starts later is listed first, so p2 from March precedes p1 from January.
    exec(
        "INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date) VALUES "
        "('p1', 'c1', 'tons', 100, 'monthly', '2024-01-01'), ('p2', 'c1', 'trucks', 4, 'batch', '2024-03-01')");
    exec(
        "INSERT INTO roles (id, name, display_name_ar, can_manage) VALUES ('r2', 'operator', 'مشغل', 0), "
        "('r1', 'admin', 'مدير', 1)");
    // Inserted against the expected order, so that amal before zaki must come from sorting. The
    // NULL display name must read back as empty text.
    exec(
        "INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u2', 'zaki', NULL, 'r2', 1), "
        "('u1', 'amal', 'أمل', 'r1', 1)");

    QStringList ids;
    for (const Client& c : run(dao_.clients())) ids << c.id;
    EXPECT_EQ(ids, (QStringList{"c3", "c2", "c1"}));
    ids.clear();
    for (const Machine& m : run(dao_.machines())) ids << m.id;
    EXPECT_EQ(ids, (QStringList{"m2", "m1"}));
    const QList<ClientPlan> plans = run(dao_.clientPlans());
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].id, "p2");
    EXPECT_EQ(plans[0].unit, PlanUnit::trucks);
    const QList<Role> roles = run(dao_.roles());
    ASSERT_EQ(roles.size(), 2);
    EXPECT_EQ(roles[0].name, "admin");
    EXPECT_TRUE(roles[0].flags.value("can_manage"));
    const QList<UserProfile> profiles = run(dao_.profiles());
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].username, "amal");
    EXPECT_EQ(profiles[1].displayName, "");

    EXPECT_EQ(run(dao_.profile("u1"))->displayName, "أمل");
    // An unknown id gives an empty optional, not an error.
    EXPECT_FALSE(run(dao_.profile("nobody")).has_value());
}

// These names come from public_profiles, not profiles. A user whose name is NULL keeps an entry
// with empty text, so a known user can still be told from an unknown one.
TEST_F(ReferenceDaoTest, DisplayNamesMapNullToEmpty) {
    exec("INSERT INTO public_profiles (id, display_name) VALUES ('u1', 'سعيد'), ('u2', NULL)");
    const QHash<QString, QString> names = run(dao_.displayNames());
    EXPECT_EQ(names, (QHash<QString, QString>{{"u1", "سعيد"}, {"u2", ""}}));
}

TEST_F(ReferenceDaoTest, ClientAndMachineWritesAreQueuedForUpload) {
    const qint64 before = queued();
    const QString client = run(dao_.addClient("عميل", 3));
    // Text that is not a UUID parses to the null UUID, which has no version, so this check also
    // rejects a malformed id.
    EXPECT_EQ(QUuid::fromString(client).version(), QUuid::Random);
    EXPECT_EQ(row("clients", client)["name_ar"], "عميل");
    EXPECT_EQ(row("clients", client)["active"].toInt(), 1);
    run(dao_.updateClient(Client{client, "عميل ٢", 7, false}));
    EXPECT_EQ(row("clients", client)["name_ar"], "عميل ٢");
    EXPECT_EQ(row("clients", client)["sort_order"].toInt(), 7);
    EXPECT_EQ(row("clients", client)["active"].toInt(), 0);

    const QString machine = run(dao_.addMachine("K9", "كوكر ٩", 4));
    run(dao_.updateMachine(Machine{machine, "K10", "كوكر ١٠", 5, false}));
    const SqlRow stored = row("machines", machine);
    EXPECT_EQ(stored["code"], "K10");
    EXPECT_EQ(stored["active"].toInt(), 0);
    // Two adds and two updates make four entries: an update is queued on its own and not merged
    // into the add before it.
    EXPECT_EQ(queued(), before + 4);
}

TEST_F(ReferenceDaoTest, PlansAreAddedUpdatedAndSoftDeleted) {
    ClientPlan plan;
    plan.clientId = "c1";
    plan.unit = PlanUnit::tons;
    plan.target = 120.5;
    plan.periodType = PlanPeriod::contract;
    plan.startDate = QDate(2024, 3, 1);
    plan.endDate = QDate(2024, 5, 31);
    plan.autoRenew = true;
    const QString id = run(dao_.addClientPlan(plan));
    // The fraction must survive storage; a target rounded to whole tons would read 120 or 121.
    EXPECT_EQ(ClientPlan::fromMap(row("client_plans", id)).target, 120.5);

    plan.id = id;
    plan.clientId = "other";  // a plan never moves to another client
    // An empty end date has to be written as NULL. If the update skipped empty fields, 2024-05-31
    // would stay in the row.
    plan.endDate.reset();
    plan.target = 90;
    run(dao_.updateClientPlan(plan));
    const ClientPlan updated = ClientPlan::fromMap(row("client_plans", id));
    EXPECT_EQ(updated.clientId, "c1");
    EXPECT_FALSE(updated.endDate.has_value());
    EXPECT_EQ(updated.target, 90);

    // Without an id there is no row to update, and the call must fail instead of quietly changing
    // nothing.
    plan.id.reset();
    EXPECT_THROW(run(dao_.updateClientPlan(plan)), StateError);

    // Moved on from kT0 so that the stamp can only come from the removal itself.
    now_ = kT0 + 42;
    run(dao_.removeClientPlan(id));
    EXPECT_EQ(row("client_plans", id)["deleted_at"].toLongLong(), kT0 + 42);
    EXPECT_TRUE(run(dao_.clientPlans()).isEmpty());
}

TEST_F(ReferenceDaoTest, ManualTargetsKeepOneLiveRowAndLeaveOthersAlone) {
    // The seeded row has the same machine, session type and phase as the manual one below. Only
    // source tells them apart, so a set or clear that ignored it would hit this row.
    exec(
        "INSERT INTO machine_targets (id, machine_id, session_type, phase, min_minutes, max_minutes, source) "
        "VALUES ('seed', 'm1', 'normal', 'drying', 40, 60, 'seed')");
    // Note the argument order: clearing takes the phase before the session type, setting takes
    // them the other way round.
    run(dao_.clearManualTarget("m1", CookPhase::drying, SessionType::normal));  // nothing to clear
    EXPECT_TRUE(row("machine_targets", "seed")["deleted_at"].isNull());

    run(dao_.setManualTarget("m1", SessionType::normal, CookPhase::drying, 30, 50));
    // Same machine, type and phase, so this changes the 30 to 50 row to 35 to 55. The roasting
    // call below differs in type and gets a row of its own.
    run(dao_.setManualTarget("m1", SessionType::normal, CookPhase::drying, 35, 55));
    run(dao_.setManualTarget("m1", SessionType::roasting, CookPhase::drying, 10, 20));
    // Deleted rows are not filtered out here, so a single result shows that the second call
    // updated the row in place and did not retire it and add another.
    const SqlRows manual = all("SELECT * FROM machine_targets WHERE source = 'manual' AND session_type = 'normal'");
    ASSERT_EQ(manual.size(), 1);
    EXPECT_EQ(manual[0]["min_minutes"].toInt(), 35);
    EXPECT_EQ(manual[0]["max_minutes"].toInt(), 55);
    EXPECT_EQ(manual[0]["phase"], "drying");

    now_ = kT0 + 7;
    run(dao_.clearManualTarget("m1", CookPhase::drying, SessionType::normal));
    EXPECT_EQ(row("machine_targets", manual[0]["id"].toString())["deleted_at"].toLongLong(), kT0 + 7);
    EXPECT_TRUE(row("machine_targets", "seed")["deleted_at"].isNull());
    const QList<MachineTarget> live = run(dao_.machineTargets());
    ASSERT_EQ(live.size(), 2);  // the seed and the roasting manual target

    // Cleared, a new manual range starts a new row.
    run(dao_.setManualTarget("m1", SessionType::normal, CookPhase::drying, 20, 25));
    // The roasting row and the new one. The cleared row stays in the table with its stamp and is
    // not brought back to life.
    EXPECT_EQ(all("SELECT id FROM machine_targets WHERE deleted_at IS NULL AND source = 'manual'").size(), 2);
}

TEST_F(ReferenceDaoTest, SavingStatusesInsertsNewOnesAndUpdatesTheRest) {
    exec(
        "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active) "
        "VALUES ('s1', 'جديدة', '#111111', 1, 1, 0, 0, 1), ('s2', 'ملغاة', '#222222', 3, 0, 0, 1, 1)");
    // Read back from the table, so it carries the id s1 and is updated. The status built below is
    // given no id and is inserted.
    DeliveryStatus existing = DeliveryStatus::fromMap(row("delivery_statuses", "s1"));
    existing.nameAr = "في الطريق";
    existing.isInitial = false;
    DeliveryStatus added;
    added.nameAr = "وصلت";
    added.color = "#4CAF50";
    added.sortOrder = 2;
    added.isFinal = true;
    added.active = true;
    run(dao_.saveDeliveryStatuses({existing, added}));

    const QList<DeliveryStatus> statuses = run(dao_.deliveryStatuses());
    // s1 changed, one added and s2 kept. With sort orders 1, 2 and 3 the new status lands between
    // the other two.
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses[0].nameAr, "في الطريق");
    EXPECT_FALSE(statuses[0].isInitial);
    EXPECT_EQ(statuses[1].nameAr, "وصلت");
    EXPECT_TRUE(statuses[1].isFinal);
    EXPECT_EQ(statuses[1].color, "#4CAF50");
    EXPECT_EQ(statuses[2].id, "s2");  // left out, untouched
    EXPECT_TRUE(statuses[2].isCancelled);
}

TEST_F(ReferenceDaoTest, RoleAndProfileUpdates) {
    exec(
        "INSERT INTO roles (id, name, display_name_ar, can_manage, can_export) VALUES ('r1', 'operator', 'مشغل', 0, 1)");
    exec("INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u1', 'amal', 'أمل', 'r1', 1)");
    const qint64 before = queued();
    run(dao_.updateRole("r1"));
    EXPECT_EQ(queued(), before);  // nothing to write, nothing executed

    // The empty name leaves display_name_ar alone. One flag goes up and the other down, so a write
    // that only ever set flags to true would fail.
    run(dao_.updateRole("r1", std::nullopt, {{"can_manage", true}, {"can_export", false}}));
    SqlRow role = row("roles", "r1");
    EXPECT_EQ(role["can_manage"].toInt(), 1);
    EXPECT_EQ(role["can_export"].toInt(), 0);
    EXPECT_EQ(role["display_name_ar"], "مشغل");
    run(dao_.updateRole("r1", QString("مشرف")));
    EXPECT_EQ(row("roles", "r1")["display_name_ar"], "مشرف");
    // Flag names become column names in the statement: anything but a plain name is refused.
    EXPECT_THROW(run(dao_.updateRole("r1", std::nullopt, {{"can_manage = 1, name", true}})), StateError);
    EXPECT_EQ(row("roles", "r1")["name"], "operator");

    run(dao_.renameUser("u1", "أمل س."));
    EXPECT_EQ(row("profiles", "u1")["display_name"], "أمل س.");
}

TEST_F(ReferenceDaoTest, SettingsFallBackToDefaultsForJunk) {
    // Values are stored as JSON text. " Sunday " is trimmed and matched without regard to case,
    // giving weekday 7; a quoted "6" counts as a number, 6.9 is cut to 6, and a bare 2 becomes the
    // text "2". Hour 24, "30 min", NULL, [1] and an alert of 0 minutes are refused, so those
    // settings keep their defaults 7, 15, 15, 0 and 20.
    exec(
        "INSERT INTO app_settings (id, key, value) VALUES "
        "('a', 'week_start_day', '\" Sunday \"'), ('b', 'production_day_start_hour', '24'), "
        "('c', 'boiling_alert_minutes', '30 min'), ('d', 'truck_tons', '12'), ('e', 'nearly_done_minutes', NULL), "
        "('f', 'planned_hours_per_day', '\"6\"'), ('g', 'min_app_version_staff', '2'), ('h', 'schema_version', '[1]'), "
        "('i', 'pressurizing_alert_minutes', '0'), ('j', 'drying_alarm_minutes_before', '6.9')");
    // Its id sorts after 'd', so if deleted rows were read this 50 would replace the 12.
    exec("INSERT INTO app_settings (id, key, value, deleted_at) VALUES ('k', 'truck_tons', '50', 1)");
    const AppSettings settings = run(dao_.settings());
    EXPECT_EQ(settings.weekStartDay, 7);
    EXPECT_EQ(settings.productionDayStartHour, 7);
    EXPECT_EQ(settings.boilingAlertMinutes, 15);
    EXPECT_EQ(settings.truckTons, 12.0);  // the deleted row does not count
    EXPECT_EQ(settings.nearlyDoneMinutes, 15);
    EXPECT_EQ(settings.plannedHoursPerDay, 6);
    EXPECT_EQ(settings.minAppVersionStaff, "2");
    EXPECT_EQ(settings.schemaVersion, 0);
    EXPECT_EQ(settings.pressurizingAlertMinutes, 20);
    EXPECT_EQ(settings.dryingAlarmMinutesBefore, 6);
    // Built without a clock, which the constructor allows. No row was seeded for the last backup,
    // so it reads as 0.
    EXPECT_EQ(run(ReferenceDao([this]() -> QCoro::Task<AppDatabase> { co_return db_; }).settings()).lastBackupAt, 0);
}

// Values are passed as JSON text: numbers go in bare, while a string brings its own quotes, as in
// "\"tuesday\"".
TEST_F(ReferenceDaoTest, SetSettingInsertsOrUpdatesTheLiveRow) {
    run(dao_.setSetting("truck_tons", "9.5"));
    EXPECT_EQ(run(dao_.settings()).truckTons, 9.5);
    run(dao_.setSetting("truck_tons", "10"));
    EXPECT_EQ(all("SELECT id FROM app_settings WHERE key = 'truck_tons'").size(), 1);
    EXPECT_EQ(run(dao_.settings()).truckTons, 10.0);

    // Only a soft-deleted row: a new row is added.
    exec("INSERT INTO app_settings (id, key, value, deleted_at) VALUES ('old', 'week_start_day', '\"monday\"', 3)");
    run(dao_.setSetting("week_start_day", "\"tuesday\""));
    // The deleted row and the new one. The old value must stay monday, since a deleted row is
    // neither changed nor revived.
    EXPECT_EQ(all("SELECT id FROM app_settings WHERE key = 'week_start_day'").size(), 2);
    EXPECT_EQ(row("app_settings", "old")["value"], "\"monday\"");
    EXPECT_EQ(run(dao_.settings()).weekStartDay, 2);
}

TEST_F(ReferenceDaoTest, SetSettingWritesTheRowTheReaderReadsWhenAKeyHasTwoLiveRows) {
    // Two devices added the key while offline; the reader takes the last row by id.
    exec("INSERT INTO app_settings (id, key, value) VALUES ('aa-first', 'production_day_start_hour', '6')");
    exec("INSERT INTO app_settings (id, key, value) VALUES ('zz-second', 'production_day_start_hour', '8')");
    EXPECT_EQ(run(dao_.settings()).productionDayStartHour, 8);

    // The write has to pick the same row as the reader, here zz-second. Had it gone to aa-first,
    // the reader would still answer 8 and the change would seem lost.
    run(dao_.setSetting("production_day_start_hour", "5"));
    EXPECT_EQ(run(dao_.settings()).productionDayStartHour, 5);
    EXPECT_EQ(row("app_settings", "zz-second")["value"], "5");
    // The other live row keeps its 6; setting a value does not tidy up duplicates.
    EXPECT_EQ(row("app_settings", "aa-first")["value"], "6");
}

}  // namespace
}  // namespace tarvesk
