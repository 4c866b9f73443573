/*
 * Checks the signal that tells providers when database tables have changed, along with the table
 * counts and the default database helper, in real provider containers. A fresh synced database is
 * opened before each test, and the tests that need it wire it in by overriding a provider, then
 * write plain SQL or play sync messages and watch what a listener receives. The signal arrives
 * through the event loop, so expected changes are awaited with spinUntil, while a fixed spin gives
 * unwanted ones time to show up.
 */
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/session/session_values.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <QStandardPaths>

#include <vector>

namespace tarvesk {
namespace {

class DatabaseProvidersTest : public test::TempDirTest {
protected:
    void SetUp() override { db_ = test::await(SyncDatabase::open(path("sync.sqlite"), "key", sessionSchema())); }
    void TearDown() override { test::await(db_->close()); }
    void exec(const QString& sql) { test::await(db_->execute(sql)); }

    // The revisions a listener of one key has seen, without the loading state.
    struct Revisions {
        // Members are destroyed in reverse order, so the subscription goes before the vector its
        // callback writes to.
        std::vector<int> values;
        Subscription subscription;
    };
    std::unique_ptr<Revisions> follow(ProviderContainer& container, const QString& key) {
        auto revisions = std::make_unique<Revisions>();
        // The struct lives on the heap, so this pointer stays valid in the callback after
        // ownership passes to the caller.
        Revisions* raw = revisions.get();
        revisions->subscription = container.listen(
            tableRevisionProvider(key),
            [raw](const AsyncValue<int>& next) {
                // A repeat of the last revision is dropped, so the list grows only when the number
                // really changes and tests can compare it exactly.
                if (next.hasValue() && (raw->values.empty() || raw->values.back() != next.value())) {
                    raw->values.push_back(next.value());
                }
            },
            true);
        return revisions;
    }

    std::unique_ptr<SyncDatabase> db_;
};

TEST_F(DatabaseProvidersTest, KeyNamesAreTrimmed) {
    EXPECT_EQ(tableRevisionTables(" machine_sessions , machine_phases,phase_pauses "),
              (QStringList{"machine_sessions", "machine_phases", "phase_pauses"}));
}

// With no active database in the container the signal stays loading, and a dependent that watches
// it builds once and is not rebuilt.
TEST_F(DatabaseProvidersTest, OutsideASessionTheSignalNeverFires) {
    ProviderContainer container;
    EXPECT_TRUE(container.read(tableRevisionProvider("machines")).isLoading());
    int builds = 0;
    const auto dependent = Provider<int>("dependent", [&builds](Ref& ref) {
        ref.watch(tableRevisionProvider("machines"));
        return ++builds;
    });
    const Subscription listening = container.listen(
        dependent, [](int) {}, true);
    test::spin(50);
    EXPECT_EQ(builds, 1);
}

TEST_F(DatabaseProvidersTest, RevisionAdvancesOnChangesToItsTablesOnly) {
    ProviderContainer container({activeSyncProvider.overrideWithValue(db_.get())});
    const auto sessions = follow(container, "machine_sessions, machines");
    ASSERT_TRUE(test::spinUntil([&] { return sessions->values == std::vector<int>{1}; }));

    // A change that arrives by replication counts like a local one (with no local change waiting).
    test::await(db_->control("start", R"({"parameters":{}})"));
    test::await(db_->control("connection", "established"));
    // The messages must come in this order: the checkpoint announces one operation in bucket b,
    // the data line delivers it with the same checksum, and the completion names the same last
    // operation id.
    test::await(db_->control(
        "line_text",
        R"({"checkpoint":{"last_op_id":"1","buckets":[{"bucket":"b","checksum":1,"priority":3,"count":1}]}})"));
    test::await(db_->control(
        "line_text",
        R"({"data":{"bucket":"b","data":[{"op_id":"1","op":"PUT","object_type":"machine_sessions","object_id":"s","checksum":1,"data":"{\"machine_id\":\"m\"}"}]}})"));
    const QString done = test::await(db_->control("line_text", R"({"checkpoint_complete":{"last_op_id":"1"}})"));
    ASSERT_TRUE(done.contains("DidCompleteSync")) << done.toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return sessions->values.size() == 2; }));

    // Machines is the second table of the key, so this moves the revision from 2 to 3.
    exec("INSERT INTO machines (id, code) VALUES ('m', 'M1')");
    ASSERT_TRUE(test::spinUntil([&] { return sessions->values.size() == 3; }));
    exec("INSERT INTO clients (id, name_ar) VALUES ('c', 'x')");
    // Clients is not in the key; the pause lets a wrong fourth revision arrive before the list is
    // compared.
    test::spin(50);
    EXPECT_EQ(sessions->values, (std::vector<int>{1, 2, 3}));

    container.dispose();
}

TEST_F(DatabaseProvidersTest, DependentsBuildOnceUntilAChange) {
    ProviderContainer container({activeSyncProvider.overrideWithValue(db_.get())});
    // The first revision is there at once, so a dependent never builds on a loading signal first.
    EXPECT_EQ(container.read(tableRevisionProvider("machines")).valueOrNull(), std::optional<int>(1));
    int builds = 0;
    const auto dependent = Provider<int>("dependent", [&builds](Ref& ref) {
        ref.watch(tableRevisionProvider("machines, clients"));
        return ++builds;
    });
    const Subscription listening = container.listen(dependent, [](int) {}, true);
    test::spin(100);
    EXPECT_EQ(builds, 1);

    exec("INSERT INTO machines (id, code) VALUES ('m', 'M1')");
    ASSERT_TRUE(test::spinUntil([&] { return builds == 2; }));
    // Waiting on after the second build shows that one insert causes one rebuild, not several.
    test::spin(50);
    EXPECT_EQ(builds, 2);
    container.dispose();
}

TEST_F(DatabaseProvidersTest, TableCountsFollowTheCurrentHelper) {
    auto helper = std::make_shared<DatabaseHelper>(AppDatabase(*db_), QList<LocalTable>{});
    ProviderContainer container({databaseHelperProvider.overrideWithValue(helper)});
    QMap<QString, qint64> counts = test::await(container.future(tableCountsProvider));
    // Map equality also pins the keys: these two tables are counted and no others, and an empty
    // table is listed with 0.
    EXPECT_EQ(counts, (QMap<QString, qint64>{{"deliveries", 0}, {"machine_sessions", 0}}));

    exec("INSERT INTO deliveries (id) VALUES ('d')");
    // The test asks for the recount itself, so it does not depend on a table signal.
    container.invalidate(tableCountsProvider);
    counts = test::await(container.future(tableCountsProvider));
    EXPECT_EQ(counts.value("deliveries"), 1);
    container.dispose();
}

TEST_F(DatabaseProvidersTest, DefaultHelperOpensTheOlderFileWithTheModulesTables) {
    // Test mode redirects the standard paths away from the user's real data. It applies to the
    // whole process, so it is set before the helper works out its path and switched off at the
    // end.
    QStandardPaths::setTestModeEnabled(true);
    ProviderContainer container;
    const std::shared_ptr<DatabaseHelper> helper = container.read(databaseHelperProvider);
    EXPECT_EQ(helper->databasePath(), DatabaseHelper::legacyDatabasePath());
    EXPECT_TRUE(helper->localTables().isEmpty());
    container.dispose();
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace tarvesk
