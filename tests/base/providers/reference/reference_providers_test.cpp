/*
 * Runs the reference lists, settings, display names, own profile and session flags in a real
 * provider container and checks what listeners see after writes, replication and failed reads. A
 * test opens a container with session() or open(), then keeps providers listened to with follow().
 * Writes through a notifier must be visible as soon as they return, so they are checked without
 * waiting; writes through exec() or replicate() bypass the notifiers, so the test waits until the
 * table signal has caused a reload. One database lasts the whole test, even when several
 * containers are opened over it in turn.
 */
#include "base/data/database/database_helper.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/display_names_provider.h"
#include "base/providers/reference/own_profile_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/sync_info_provider.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// One open session over a real encrypted synced database.
class ReferenceProvidersTest : public test::TempDirTest {
protected:
    void SetUp() override {
        db_ = test::await(SyncDatabase::open(path("sync.sqlite"), "key", sessionSchema()));
        // The helper wraps the same database that sessionOverrides() passes as the active one, so
        // change signals and reads come from one place.
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*db_), QList<LocalTable>{});
    }
    void TearDown() override {
        // The container goes first because its providers hold db_ as a raw pointer and may still
        // be listening to it.
        container_.reset();
        test::await(db_->close());
    }

    // Returned by value so that a test can append further overrides before calling open(). The
    // user id u1 is the one the own-profile test inserts a row for.
    QList<Override> sessionOverrides(const QString& flavor = "admin", const QString& version = "1.0.0") {
        return {activeSyncProvider.overrideWithValue(db_.get()), databaseHelperProvider.overrideWithValue(helper_),
                appSessionProvider.overrideWithValue(AppSession{"u1", flavor, version})};
    }
    // The new container is built before the old one is destroyed. References returned by an
    // earlier call are dead after that, so a test must not use them once it opens the next
    // container.
    ProviderContainer& open(QList<Override> overrides) {
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        return *container_;
    }
    ProviderContainer& session(const QString& flavor = "admin", const QString& version = "1.0.0") {
        return open(sessionOverrides(flavor, version));
    }

    void exec(const QString& sql, const QVariantList& args = {}) { test::await(db_->execute(sql, args)); }

    // A ReferenceDao over the session's database that waits before every operation.
    Override slowReferenceDao() {
        return referenceDaoProvider.overrideWith([this](Ref&) {
            AppDatabase db(*db_);
            return std::make_shared<ReferenceDao>([db]() -> QCoro::Task<AppDatabase> {
                // Awaiting the timer suspends the operation without blocking the event loop, so a
                // test can read the provider while it is still loading.
                co_await QCoro::sleepFor(50ms);
                co_return db;
            });
        });
    }

    // Applies one row as replication brings it from the server.
    void replicate(const QString& table, const QString& id, const QString& json) {
        test::await(db_->control("start", R"({"parameters":{}})"));
        test::await(db_->control("connection", "established"));
        test::await(db_->control(
            "line_text",
            R"({"checkpoint":{"last_op_id":"1","buckets":[{"bucket":"b","checksum":1,"priority":3,"count":1}]}})"));
        // The row travels as JSON text inside the JSON message, so the document writer does the
        // escaping. The operation id, checksum and checkpoint are fixed at 1 and agree with the
        // checkpoint sent above, which announces exactly one operation; this covers a single
        // replicated row per database.
        QJsonObject op{{"op_id", "1"},    {"op", "PUT"},   {"object_type", table},
                       {"object_id", id}, {"checksum", 1}, {"data", json}};
        QJsonObject data{{"data", QJsonObject{{"bucket", "b"}, {"data", QJsonArray{op}}}}};
        test::await(db_->control("line_text", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
        const QString done = test::await(db_->control("line_text", R"({"checkpoint_complete":{"last_op_id":"1"}})"));
        // A failure here leaves only this helper, not the test that called it; the caller still
        // has to wait for the row to show in its list.
        ASSERT_TRUE(done.contains("DidCompleteSync")) << done.toStdString();
    }

    // Keeps a provider listened to (so it follows its table) and records every value it takes.
    template <typename P>
    struct Follow {
        // Holds whole states, so for an asynchronous provider the loading steps are recorded too,
        // and the size of the list tells how often anything was published. Declared before the
        // subscription so that it outlives it.
        std::vector<typename P::State> seen;
        Subscription subscription;
    };
    // Needs an open container. The current state is delivered at once, so seen starts with it, and
    // the result must be kept for as long as the provider should be followed.
    template <typename P>
    std::unique_ptr<Follow<P>> follow(const P& provider) {
        auto follow = std::make_unique<Follow<P>>();
        auto* raw = follow.get();
        follow->subscription = container_->listen(
            provider, [raw](const typename P::State& next) { raw->seen.push_back(next); }, true);
        return follow;
    }

    template <typename P>
    bool waitForCount(const P& provider, qsizetype count) {
        return test::spinUntil([&] {
            const auto value = container_->read(provider);
            // Asking for a value and for no loading rejects a state that is still being reloaded,
            // so the size compared belongs to a finished read.
            return value.hasValue() && !value.isLoading() && value.value().size() == count;
        });
    }

    std::unique_ptr<SyncDatabase> db_;
    std::shared_ptr<DatabaseHelper> helper_;
    // Declared last, so it is also destroyed before the helper and the database it uses.
    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(ReferenceProvidersTest, ChangeReturnsOnceTheListHoldsTheWrite) {
    ProviderContainer& container = session();
    const auto listening = follow(clientsProvider);
    EXPECT_TRUE(test::await(container.future(clientsProvider)).isEmpty());

    const auto clients = container.read(clientsProvider.notifier());
    const QString id = test::await(clients->change([](const ReferenceDao& dao) { return dao.addClient("عميل", 1); }));
    // Read straight after the awaited change, with no spin between: change() itself must wait for
    // the reload, or the list would still be loading or empty here.
    const AsyncValue<QList<Client>> now = container.read(clientsProvider);
    ASSERT_FALSE(now.isLoading());
    ASSERT_EQ(now.value().size(), 1);
    EXPECT_EQ(now.value()[0].id, id);

    test::await(clients->change([id](const ReferenceDao& dao) {
        return dao.updateClient(Client{id, "عميل ٢", 2, true});
    }));
    EXPECT_EQ(container.read(clientsProvider).value()[0].nameAr, "عميل ٢");
}

TEST_F(ReferenceProvidersTest, AFailedChangeReachesTheCallerAndLeavesTheList) {
    ProviderContainer& container = session();
    const auto listening = follow(clientsProvider);
    test::await(container.future(clientsProvider));
    const auto clients = container.read(clientsProvider.notifier());
    // Counted after the first load has settled. An equal count afterwards shows that the failed
    // change published nothing, not even a loading step.
    const size_t before = listening->seen.size();
    EXPECT_THROW(test::await(clients->change([](const ReferenceDao&) -> QCoro::Task<void> {
                     throw std::runtime_error("refused");
                     // Never reached, but it makes the lambda a coroutine, so the exception
                     // travels inside the task and not out of the call itself.
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_FALSE(container.read(clientsProvider).isLoading());
    EXPECT_EQ(listening->seen.size(), before);
}

TEST_F(ReferenceProvidersTest, AClientAddedByAnotherDeviceIsListedWhenReplicationAppliesIt) {
    ProviderContainer& container = session();
    const auto listening = follow(clientsProvider);
    // The empty list must be settled first; otherwise the row could be picked up by the initial
    // load and the test would pass without any signal.
    ASSERT_TRUE(waitForCount(clientsProvider, 0));
    replicate("clients", "c-remote", R"({"name_ar":"عميل بعيد","sort_order":1,"active":1})");
    ASSERT_TRUE(waitForCount(clientsProvider, 1));
    EXPECT_EQ(container.read(clientsProvider).value()[0].id, "c-remote");
}

TEST_F(ReferenceProvidersTest, EveryListFollowsItsOwnTable) {
    session();
    const auto plans = follow(clientPlansProvider);
    const auto machines = follow(machinesProvider);
    const auto targets = follow(machineTargetsProvider);
    const auto statuses = follow(deliveryStatusesProvider);
    const auto roles = follow(rolesProvider);
    const auto profiles = follow(profilesProvider);
    // Lets a first load finish before the inserts, so the machine row has to arrive through a
    // reload.
    ASSERT_TRUE(waitForCount(machinesProvider, 0));

    exec(
        "INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date) "
        "VALUES ('p', 'c', 'tons', 10, 'monthly', '2024-01-01')");
    exec("INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES ('m', 'K1', 'ك', 1, 1)");
    exec(
        "INSERT INTO machine_targets (id, machine_id, session_type, phase, min_minutes, max_minutes, source) "
        "VALUES ('t', 'm', 'normal', 'drying', 1, 2, 'seed')");
    exec(
        "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active) "
        "VALUES ('s', 'جديدة', '#111111', 1, 1, 0, 0, 1)");
    exec("INSERT INTO roles (id, name, display_name_ar) VALUES ('r', 'operator', 'مشغل')");
    exec("INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u1', 'amal', 'أمل', 'r', 1)");

    EXPECT_TRUE(waitForCount(clientPlansProvider, 1));
    EXPECT_TRUE(waitForCount(machinesProvider, 1));
    EXPECT_TRUE(waitForCount(machineTargetsProvider, 1));
    EXPECT_TRUE(waitForCount(deliveryStatusesProvider, 1));
    EXPECT_TRUE(waitForCount(rolesProvider, 1));
    EXPECT_TRUE(waitForCount(profilesProvider, 1));

    // Soft-deleting a machine drops it from its list only.
    exec("UPDATE machines SET deleted_at = 1 WHERE id = 'm'");
    EXPECT_TRUE(waitForCount(machinesProvider, 0));
    // The target still names the deleted machine, yet stays listed: deleting a machine does not
    // cascade into the targets list.
    EXPECT_EQ(container_->read(machineTargetsProvider).value().size(), 1);
}

TEST_F(ReferenceProvidersTest, DisplayNamesAndOwnProfileFollowTheirTables) {
    ProviderContainer& container = session();
    const auto names = follow(displayNamesProvider);
    const auto own = follow(ownProfileProvider);
    EXPECT_TRUE(test::await(container.future(displayNamesProvider)).isEmpty());
    EXPECT_FALSE(test::await(container.future(ownProfileProvider)).has_value());

    exec("INSERT INTO public_profiles (id, display_name) VALUES ('u1', 'أمل'), ('u2', NULL)");
    exec("INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u1', 'amal', 'أمل', 'r', 1)");
    ASSERT_TRUE(test::spinUntil([&] {
        const auto value = container.read(displayNamesProvider);
        // The size is what proves that u2 has an entry. Looking up a missing key would also give
        // an empty string, so the check below could not tell a NULL name from an absent one.
        return !value.isLoading() && value.value().size() == 2;
    }));
    EXPECT_EQ(container.read(displayNamesProvider).value().value("u2"), "");
    ASSERT_TRUE(test::spinUntil([&] {
        const auto value = container.read(ownProfileProvider);
        return !value.isLoading() && value.value().has_value();
    }));
    EXPECT_EQ(container.read(ownProfileProvider).value()->username, "amal");
}

// The replacement helper counts how often it is built and would hand out null. A count of 0 shows
// that the own profile settles on no value before asking for a database, and both session flags
// answer no without a session.
TEST_F(ReferenceProvidersTest, OwnProfileOutsideASessionNeverTouchesTheDatabase) {
    int helpers = 0;
    ProviderContainer& container = open({databaseHelperProvider.overrideWith([&helpers](Ref&) {
        ++helpers;
        return std::shared_ptr<DatabaseHelper>();
    })});
    EXPECT_FALSE(test::await(container.future(ownProfileProvider)).has_value());
    EXPECT_EQ(helpers, 0);
    EXPECT_FALSE(container.read(updateRequiredProvider));
    EXPECT_FALSE(container.read(schemaBehindProvider));
}

TEST_F(ReferenceProvidersTest, SettingsReloadOnEveryWriteAndFallBackToDefaults) {
    ProviderContainer& container = session();
    const auto listening = follow(appSettingsProvider);
    EXPECT_EQ(test::await(container.future(appSettingsProvider)), AppSettings::defaults());

    const auto settings = container.read(appSettingsProvider.notifier());
    test::await(settings->set("truck_tons", "12.5"));
    EXPECT_EQ(container.read(currentSettingsProvider).truckTons, 12.5);  // no wait for the signal

    // Junk arriving from elsewhere gives the defaults of those keys, the good values stand.
    exec(
        "INSERT INTO app_settings (id, key, value) VALUES ('x1', 'production_day_start_hour', '25'), "
        "('x2', 'week_start_day', '\"Sunday\"'), ('x3', 'boiling_alert_minutes', 'soon'), "
        "('x4', 'planned_hours_per_day', '0')");
    // The one accepted value serves as the marker that the batch has been read. All four rows come
    // from a single statement, so the others can be checked right after it.
    ASSERT_TRUE(test::spinUntil([&] { return container.read(currentSettingsProvider).weekStartDay == 7; }));
    const AppSettings current = container.read(currentSettingsProvider);
    EXPECT_EQ(current.productionDayStartHour, 7);
    EXPECT_EQ(current.boilingAlertMinutes, 15);
    EXPECT_EQ(current.plannedHoursPerDay, 16);
    EXPECT_EQ(current.truckTons, 12.5);
}

TEST_F(ReferenceProvidersTest, AFailedSettingsReadGivesTheDefaults) {
    QList<Override> overrides = sessionOverrides();
    overrides.append(referenceDaoProvider.overrideWith([](Ref&) {
        // The read fails when the database is requested, before any query. The error stays visible
        // on the settings provider itself, while the providers built on it fall back to defaults
        // and raise no flag.
        return std::make_shared<ReferenceDao>([]() -> QCoro::Task<AppDatabase> {
            throw StateError("no database");
            co_return AppDatabase();
        });
    }));
    ProviderContainer& container = open(overrides);
    const auto listening = follow(appSettingsProvider);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(appSettingsProvider).hasError(); }));
    EXPECT_EQ(container.read(currentSettingsProvider), AppSettings::defaults());
    EXPECT_FALSE(container.read(updateRequiredProvider));
    EXPECT_FALSE(container.read(schemaBehindProvider));
}

TEST_F(ReferenceProvidersTest, UpdateRequiredUsesTheFlavoursMinimumAndHoldsWhileSettingsReload) {
    exec(
        "INSERT INTO app_settings (id, key, value) VALUES ('a', 'min_app_version_admin', '\"1.2.0\"'), "
        "('b', 'min_app_version_staff', '\"\"')");
    {
        // Staff runs 1.0.0, below the admin minimum of 1.2.0, so a no here also shows that the
        // other flavour's key is not consulted. The block ends the listening before the next
        // open() replaces this container.
        ProviderContainer& staff = session("staff", "1.0.0");
        const auto settled = follow(appSettingsProvider);
        test::await(staff.future(appSettingsProvider));
        EXPECT_FALSE(staff.read(updateRequiredProvider));  // an empty minimum never requires one
    }

    // Every settings read takes a while, so each reload has a visible loading step.
    QList<Override> slow = sessionOverrides("admin", "1.0.0");
    slow.append(slowReferenceDao());
    ProviderContainer& container = open(slow);
    const auto settled = follow(appSettingsProvider);
    test::await(container.future(appSettingsProvider));
    const auto required = follow(updateRequiredProvider);
    // Followed only after the settings have loaded, so the first value seen is already the answer:
    // 1.0.0 is below 1.2.0.
    ASSERT_EQ(required->seen, (std::vector<bool>{true}));

    // Other settings change, from elsewhere and here: the settings reload each time, the flag stays.
    exec("INSERT INTO app_settings (id, key, value) VALUES ('c', 'nearly_done_minutes', '20')");
    ASSERT_TRUE(test::spinUntil([&] { return container.read(currentSettingsProvider).nearlyDoneMinutes == 20; }));
    const auto settings = container.read(appSettingsProvider.notifier());
    test::await(settings->set("truck_tons", "9"));
    EXPECT_EQ(container.read(currentSettingsProvider).truckTons, 9.0);
    EXPECT_GE(settled->seen.size(), 6u);  // three loads, each loading then settled
    // Had the flag dropped to false during any reload, the list would hold further entries.
    // Comparing all recorded values catches a brief flicker that reading the final state would
    // miss.
    EXPECT_EQ(required->seen, (std::vector<bool>{true}));

    // Lowering the minimum to the running version clears the flag, so an equal version is enough.
    // The set returns after the reload, hence no wait.
    test::await(settings->set("min_app_version_admin", "\"1.0.0\""));
    EXPECT_EQ(required->seen, (std::vector<bool>{true, false}));
}

// Three containers share the stored version 5 and differ in how settings load and what the sync
// reports. Version 5 counts as behind and 12 does not, so the version needed lies above 5 and no
// higher than 12.
TEST_F(ReferenceProvidersTest, SchemaBehindNeedsLoadedSettingsAndACompletedSync) {
    exec("INSERT INTO app_settings (id, key, value) VALUES ('a', 'schema_version', '5')");
    const auto syncedOnce = [](Ref&, StreamSink<std::optional<SyncInfo>> sink) {
        sink.add(SyncInfo{true, false, QDateTime::currentDateTimeUtc(), 0, 0});
    };
    const auto neverSynced = [](Ref&, StreamSink<std::optional<SyncInfo>> sink) { sink.add(SyncInfo{}); };

    // Settings that take a while to load: no while they load, even after a completed sync.
    QList<Override> slow = sessionOverrides();
    slow.append(syncInfoProvider.overrideWith(syncedOnce));
    slow.append(slowReferenceDao());
    ProviderContainer& loading = open(slow);
    const auto behind = follow(schemaBehindProvider);
    // Read within the 50 ms delay, so the settings are not there yet and the answer must be no; it
    // turns to yes by itself once they load.
    EXPECT_FALSE(loading.read(schemaBehindProvider));
    ASSERT_TRUE(test::spinUntil([&] { return loading.read(schemaBehindProvider); }));

    QList<Override> fresh = sessionOverrides();
    fresh.append(syncInfoProvider.overrideWith(neverSynced));
    ProviderContainer& device = open(fresh);
    const auto settled = follow(appSettingsProvider);
    test::await(device.future(appSettingsProvider));
    // The settings are loaded and hold the same low version, so the sync that never completed is
    // the only thing that keeps this at no.
    EXPECT_FALSE(device.read(schemaBehindProvider));

    QList<Override> current = sessionOverrides();
    current.append(syncInfoProvider.overrideWith(syncedOnce));
    ProviderContainer& upToDate = open(current);
    const auto followed = follow(appSettingsProvider);
    test::await(upToDate.future(appSettingsProvider));
    EXPECT_TRUE(upToDate.read(schemaBehindProvider));
    // The write returns with the settings reloaded, so the flag can be read at once and must
    // already follow the new version.
    test::await(upToDate.read(appSettingsProvider.notifier())->set("schema_version", "12"));
    EXPECT_FALSE(upToDate.read(schemaBehindProvider));
}

}  // namespace
}  // namespace tarvesk
