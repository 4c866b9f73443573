/*
 * Runs the sign-in gate against a local backend process: a test signs a user in through the
 * client, polls until the session is open or the login screen is back, then checks the local
 * database, the secure store and the server's own file. The fixture keeps the server and the
 * secure store for the whole test, while the client and the gate can be dropped and rebuilt over
 * them, which stands in for an app restart. Opening, closing and replication run asynchronously,
 * so the steps are awaited or polled. A user's file is touched directly after the session's closes
 * have ended.
 */
#include "base/features/auth/auth_gate.h"

#include "base/core/errors/app_errors.h"
#include "base/core/memory_secure_store.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/core/state/provider_container.h"
#include "base/data/database/database_key.h"
#include "base/data/database/local_state.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/sync_database.h"
#include "base/features/auth/login_screen.h"
#include "base/features/receipts/receipts_module.h"
#include "base/features/shell/session_shell.h"
#include "base/features/shell/tarvesk_app.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/network/http_client_provider.h"
#include "base/providers/session/session_opening.h"
#include "base/providers/session/session_values.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Upper limit in milliseconds for each polled wait on the gate, the replication or the upload
// queue.
constexpr int kGateWaitMs = 20000;

// One device: its secure store, the backend client with the stored session, and the gate on top.
class AuthGateTest : public test::TempDirTest {
protected:
    // On Linux QStandardPaths takes the data directory from XDG_DATA_HOME, so setting it first
    // puts the user databases in this test's temporary directory. It has to happen before a gate
    // opens a session.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", path(u"data"_s).toUtf8());
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        startClient();
    }
    // The session is closed while the gate and the client still exist, then the gate goes before
    // the client it refers to. The null check covers a test that ends before it builds a gate, and
    // the short spin gives the event loop a turn between the two.
    void TearDown() override {
        if (gate_ && gate_->session().hasSession()) test::await(gate_->session().close(false));
        gate_.reset();
        test::spin(50);
        client_.reset();
    }

    // A new process on the same device: a new client over the same secure store.
    void startClient() {
        // Dropped from the top down: the gate was built on the client and the client on the
        // storage, so replacing the storage first would leave references to a destroyed object.
        gate_.reset();
        client_.reset();
        storage_ =
            std::make_unique<SecureSessionStorage>(secrets_, SecureSessionStorage::keyFor(server_.url(), u"admin"_s));
        client_ =
            std::make_unique<BackendClient>(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), *storage_);
        // Well below the 20 s gate wait, so a request that runs out of time still leaves the
        // polling room to see the result.
        client_->setTimeoutMs(4000);
        // Awaited because the restart test reads currentUserId() right after this call and expects
        // the user from the stored session.
        test::await(client_->initialize());
    }

    // Calling this again replaces the gate: the new one is constructed before the old one is
    // destroyed, so a test that rebuilds it closes the old session first. The returned reference
    // is good until the next gate() or startClient().
    AuthGate& gate(QList<AppModule> modules = {receiptsModule()}, SessionLifecycleOptions options = fastOptions()) {
        gate_ = std::make_unique<AuthGate>(*client_, secrets_, server_.url(), u"admin"_s, u"1.0.0"_s,
                                           std::make_shared<SilentNotificationService>(), std::move(modules), nullptr,
                                           std::move(options));
        return *gate_;
    }
    static SessionLifecycleOptions fastOptions() {
        SessionLifecycleOptions options;
        // One hour, so no timed access refresh falls within a test and the tests call
        // refreshAccess() themselves. The 300 ms retry fits about three times into the 1000 ms
        // that the queued-change test waits.
        options.accessRefreshMs = 3600000;
        options.accessRetryMs = 300;
        return options;
    }

    // Signs in on the client and not through the login screen; the gate reacts to the client's new
    // session. The session need not be open when this returns, so callers follow it with opened().
    void signIn(const QString& user) {
        test::signInPatiently(*client_, test::LocalBackend::email(user), test::LocalBackend::password());
    }
    // True once a session exists and no opening is under way. It does not promise that modules
    // started or that data arrived, and it can hold at once for a session that was already open,
    // so tests of a reopen also poll for a difference such as the module count.
    bool opened() {
        return test::spinUntil([this] { return gate_->session().hasSession() && !gate_->session().isOpening(); },
                               kGateWaitMs);
    }
    // Also waits for the login screen to be the frame's page, so a caller that asserts this may
    // use loginScreen() without a null check.
    bool shownSignedOut() {
        return test::spinUntil(
            [this] { return !gate_->session().hasSession() && !gate_->session().isOpening() && loginScreen(); },
            kGateWaitMs);
    }
    // Null while the frame shows another page, as is shell() below; the cast is how the tests tell
    // which of the two is shown.
    LoginScreen* loginScreen() const { return qobject_cast<LoginScreen*>(gate_->frame()->home()); }
    SessionShell* shell() const { return qobject_cast<SessionShell*>(gate_->frame()->home()); }

    // Dereferences without a check, so a session must be open. A reopen replaces the session's
    // database, so fetch it through this call each time and do not keep the reference.
    SyncDatabase& db() { return *gate_->session().database(); }
    // Reads the first column of the first row as a number, or 0 when there are no rows. A query
    // that fails throws from the await, so 0 never stands for a missing table.
    qint64 count(const QString& sql) {
        const SqlRows rows = test::await(db().getAll(sql));
        return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
    }
    bool synced() {
        // The database pointer is tested first because it can be null while the session closes or
        // reopens.
        return test::spinUntil([this] { return gate_->session().database() && db().status().lastSyncedAt.has_value(); },
                               kGateWaitMs);
    }
    bool uploaded() {
        // ps_crud is the queue of local writes waiting for upload, so an empty table means that
        // nothing is left to send. The query needs an open session throughout the wait.
        return test::spinUntil([this] { return count(u"SELECT count(*) FROM ps_crud"_s) == 0; }, kGateWaitMs);
    }

    // Dereferences an optional, so the client must be signed in. Tests that sign out later read
    // the id into a local beforehand.
    QString userId() const { return *client_->currentUserId(); }
    QString host() const { return QUrl(server_.url()).host(); }
    QString databasePath(const QString& user) const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(SessionOpening::databaseFileName(host(), user, u"admin"_s));
    }
    // Reads and writes the server's own file, as an administrator of the backend would.
    SqlRows onServer(const QString& sql, const QVariantList& args = {}) {
        // A connection for this one call, which bypasses the backend's rules. DELETE statements go
        // through the same select(), and their callers ignore the returned rows.
        SqliteConnection file(server_.databaseFile());
        return file.select(sql, args);
    }
    // The rows of a table left in a closed user's file.
    qint64 rowsInFile(const QString& user, const QList<TableDefinition>& schema, const QString& table = u"machines"_s) {
        // Takes the key from the secure store the session used and opens the file independently of
        // the gate. The caller must have waited for closesDone(), and the schema must contain the
        // table asked for.
        const QString key = test::await(DatabaseKey::getOrCreate(secrets_, host(), user));
        auto file = test::await(SyncDatabase::open(databasePath(user), key, schema));
        const SqlRows rows = test::await(file->getAll(u"SELECT count(*) FROM "_s + table));
        // Closed before returning, so the next open of this file, by a further count or a new
        // sign-in, does not meet this connection.
        test::await(file->close());
        return rows.first().first().toLongLong();
    }
    // The wait is the point and the result is true in every case; a close that never ends shows as
    // a hanging test, not as a failed assertion.
    bool closesDone() {
        test::await(gate_->session().waitForCloses());
        return true;
    }
    QString roleOf(const QString& user) {
        // Takes the first row without a check, so the user must have a profile on the server.
        return onServer(u"SELECT role_id FROM profiles WHERE id = ?"_s, {user}).first().first().toString();
    }
    void setReceiptsFlag(const QString& roleId, int value) {
        QJsonObject change{{u"table"_s, u"roles"_s},
                           {u"id"_s, roleId},
                           {u"op"_s, u"PATCH"_s},
                           {u"data"_s, QJsonObject{{u"can_view_receipts"_s, value}}}};
        // A second client with its own session makes the change as the manager, leaving the
        // device's client signed in as before. When the call returns the backend has answered, but
        // the device learns of the change only through replication or an access refresh.
        test::SignedInClient manager(server_.url(), u"manager"_s, u"manager-session"_s);
        test::await(manager.client.rpc(u"apply_changes"_s, QJsonObject{{u"changes"_s, QJsonArray{change}}}));
    }

    // Members are destroyed in reverse order: gate, client, storage, secrets, server. Each is gone
    // before the object it was built on, so keep this order when adding one.
    test::LocalBackend server_;
    MemorySecureStore secrets_;
    std::unique_ptr<SecureSessionStorage> storage_;
    std::unique_ptr<BackendClient> client_;
    std::unique_ptr<AuthGate> gate_;
};

TEST_F(AuthGateTest, AFirstSignInOpensTheUsersDataWithTheirModules) {
    gate();
    ASSERT_TRUE(shownSignedOut());
    // Starting without a stored session is no failure, so the login screen shows no message. A
    // null QString compares equal to an empty one.
    EXPECT_EQ(loginScreen()->problemText(), QString());

    signIn(u"manager"_s);
    ASSERT_TRUE(opened());
    ASSERT_NE(shell(), nullptr);
    const QString user = userId();

    // The access set was asked of the backend and cached; the key and device id were drawn.
    const QJsonArray cached =
        QJsonDocument::fromJson(secrets_.value(SessionOpening::accessCacheKey(client_->restUrl(), user)).toUtf8())
            .array();
    EXPECT_TRUE(cached.contains(u"core"_s));
    EXPECT_TRUE(cached.contains(u"module_finance"_s));
    EXPECT_EQ(secrets_.value(DatabaseKey::storeKey(host(), user)).size(), 44);
    EXPECT_EQ(secrets_.value(u"device-id"_s).size(), 16);
    EXPECT_TRUE(QFile::exists(databasePath(user)));
    EXPECT_EQ(QFileInfo(databasePath(user)).fileName(), u"sync_127.0.0.1_"_s + user + u"_admin.sqlite"_s);

    // The session's container carries the session.
    ProviderContainer& container = *gate_->session().container();
    EXPECT_EQ(container.read(appSessionProvider)->userId, user);
    EXPECT_EQ(container.read(appSessionProvider)->flavor, u"admin"_s);
    // Compares pointers: the provider must hand out the session's own database, not a second one
    // over the same file.
    EXPECT_EQ(container.read(activeSyncProvider), gate_->session().database());
    EXPECT_TRUE(container.read(accessProvider).contains(u"module_finance"_s));
    // One, because gate() passes just the receipts module by default and the manager holds its
    // resource.
    EXPECT_EQ(container.read(appModulesProvider).size(), 1);
    EXPECT_TRUE(container.read(sessionControlsProvider).has_value());
    // One network manager for the session: the update check goes through the backend client's.
    EXPECT_EQ(container.read(httpClientProvider), client_->http());
    // The query running at all is what counts: the table is in the schema because the module is
    // enabled. For the operator in the next test the same statement throws.
    EXPECT_EQ(count(u"SELECT count(*) FROM expenses_receipts"_s), 0);

    // Replication connects on its own and brings the plant's data.
    ASSERT_TRUE(synced());
    EXPECT_EQ(count(u"SELECT count(*) FROM machines"_s), 3);
    EXPECT_EQ(gate_->session().connectionParameters(), (QJsonObject{{u"app_flavor"_s, u"admin"_s}}));
}

TEST_F(AuthGateTest, AUserWithoutTheModulesResourceGetsNoneOfTheModule) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    EXPECT_FALSE(gate_->session().access().contains(u"module_finance"_s));
    EXPECT_TRUE(gate_->session().container()->read(appModulesProvider).isEmpty());
    // A module that is not granted is left out of the schema itself, so its table is unknown and
    // the statement fails instead of counting zero.
    EXPECT_THROW(test::await(db().getAll(u"SELECT count(*) FROM expenses_receipts"_s)), std::exception);
    // The same holds for a column the module adds to a shared table: roles exists for this user,
    // but without can_view_receipts.
    EXPECT_THROW(test::await(db().getAll(u"SELECT can_view_receipts FROM roles"_s)), std::exception);
}

TEST_F(AuthGateTest, ARestartWithoutTheServerOpensFromTheCachedSession) {
    gate();
    signIn(u"supervisor"_s);
    ASSERT_TRUE(opened());
    // The rows must be on disk before the server stops, since the local file is the one source
    // left for the count of 3 after the restart.
    ASSERT_TRUE(synced());
    const QString user = userId();
    // close(false) keeps the rows and the stored sign-in, which the restart below depends on.
    test::await(gate_->session().close(false));
    server_.stop();

    startClient();
    ASSERT_EQ(client_->currentUserId(), user);
    gate();
    ASSERT_TRUE(opened());
    EXPECT_EQ(gate_->session().userId(), user);
    EXPECT_EQ(count(u"SELECT count(*) FROM machines"_s), 3);
    // The refresh that follows a cached open fails quietly and the session stays.
    test::spin(500);
    EXPECT_TRUE(gate_->session().hasSession());
    EXPECT_FALSE(gate_->session().openError().has_value());
}

TEST_F(AuthGateTest, ADamagedFileIsSetAsideAndTheSessionOpensOnAFreshOne) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    const QString user = userId();
    test::await(gate_->session().close(false));
    // The file must be released before it is overwritten, or the old connection could still write
    // into it.
    ASSERT_TRUE(closesDone());
    {
        QFile file(databasePath(user));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 8192 bytes of one letter cannot be read as a database. The enclosing block destroys the
        // QFile, and so flushes and closes it, before the next gate opens that path.
        file.write(QByteArray(8192, 'x'));
    }

    // No second signIn(): the client still holds its session, so the new gate opens the user's
    // data by itself.
    gate();
    ASSERT_TRUE(opened());
    EXPECT_TRUE(QFile::exists(databasePath(user) + u".unreadable"_s));
    const std::optional<QString> recoveredAt =
        test::await(LocalState::read(AppDatabase(db()), u"local_database_recovered_at"_s));
    ASSERT_TRUE(recoveredAt.has_value());
    // The stored text is a time in milliseconds since the epoch; it may differ from now by up to
    // 60000 ms, one minute.
    EXPECT_NEAR(recoveredAt->toLongLong(), QDateTime::currentMSecsSinceEpoch(), 60000);
    // The fresh file starts empty, so the data has to come from the server again.
    EXPECT_TRUE(synced());
}

TEST_F(AuthGateTest, AnAccountWithoutCoreIsRefusedEvenFromAStaleCache) {
    gate();
    signIn(u"operator"_s);
    const QString user = userId();
    ASSERT_TRUE(opened());
    test::await(gate_->session().close(false));

    // A cached set without "core" that the backend still grants does not lock the user out.
    test::await(secrets_.write(SessionOpening::accessCacheKey(client_->restUrl(), user), u"[\"operations\"]"_s));
    test::await(gate_->session().open());
    ASSERT_TRUE(opened());
    test::await(gate_->session().close(false));

    // Once the backend takes "core" away, the login screen says so and nothing opens.
    onServer(u"DELETE FROM access_grants WHERE user_id = ? AND resource = 'core'"_s, {user});
    // A cached set that contains "core" can open a session without asking the backend, as the
    // restart test shows. Removing it makes this open depend on the server's answer.
    test::await(secrets_.remove(SessionOpening::accessCacheKey(client_->restUrl(), user)));
    test::await(gate_->session().open());
    ASSERT_TRUE(shownSignedOut());
    EXPECT_EQ(gate_->session().openError(), SessionOpening::inactiveText());
    // Spelled out in full to pin the wording the user reads; the line above only ties the error to
    // its function.
    EXPECT_EQ(loginScreen()->problemText(), u"الحساب غير مفعل. تواصل مع الإدارة."_s);
}

TEST_F(AuthGateTest, CoreTakenAwayOnTheServerSignsTheUserOutAndDeletesTheData) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    const QString user = userId();
    ASSERT_TRUE(QFile::exists(databasePath(user)));

    onServer(u"DELETE FROM access_grants WHERE user_id = ? AND resource = 'core'"_s, {user});
    // Asked for directly because the timed refresh is an hour away in these options.
    test::await(gate_->session().refreshAccess());
    ASSERT_TRUE(shownSignedOut());
    EXPECT_FALSE(client_->currentSession().has_value());
    EXPECT_FALSE(secrets_.contains(SessionOpening::accessCacheKey(client_->restUrl(), user)));
    ASSERT_TRUE(closesDone());
    // Not only the rows: the file with its free pages is gone.
    EXPECT_FALSE(QFile::exists(databasePath(user)));
}

TEST_F(AuthGateTest, AnAddedResourceReopensAtOnceWithoutQueuedChangesAndWaitsWithThem) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    const QString role = roleOf(userId());

    // Without queued changes: the granted module's rows replicate, the watch asks the backend, and the
    // session reopens in a new container with the module.
    // A new container is told by its modules: its address may be the old one's, freed just before.
    const auto modules = [this] {
        // The -1 stands for no container, as in the middle of a reopen, so that moment matches
        // neither the 0 nor the 1 the tests wait for.
        return gate_->session().container() ? gate_->session().container()->read(appModulesProvider).size() : -1;
    };
    ASSERT_EQ(modules(), 0);
    setReceiptsFlag(role, 1);
    // The old session stays open until the reopen starts, so opened() alone could succeed too
    // early. The new access set, an existing session and the module count of 1 together mark the
    // new one.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return gate_->session().access().contains(u"module_finance"_s) && gate_->session().hasSession() &&
                   modules() == 1;
        },
        kGateWaitMs));
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());

    // With a change queued (replication off), the reopen waits and re-checks until the queue is empty.
    test::await(gate_->session().container()->read(sessionControlsProvider)->disconnect());
    const QString machine = test::await(db().getAll(u"SELECT id FROM machines LIMIT 1"_s)).first().first().toString();
    test::await(db().execute(
        u"INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, conflict_status)"
        " VALUES ('s-queued', ?, 'normal', '2025-03-01', ?, 'none')"_s,
        {machine, QDateTime::currentMSecsSinceEpoch()}));
    ProviderContainer* const before = gate_->session().container();
    setReceiptsFlag(role, 0);
    // The flag cannot reach the device by replication while that is off, so the backend is asked
    // directly.
    test::await(gate_->session().refreshAccess());
    test::spin(1000);  // several re-checks
    // An address alone could be reused by a new container, so the next check, that the old access
    // set is still in force, backs this one up.
    EXPECT_EQ(gate_->session().container(), before);
    EXPECT_TRUE(gate_->session().access().contains(u"module_finance"_s));

    // Reconnecting uploads the queued insert, and the emptied queue then lets the waiting reopen
    // go ahead.
    test::await(gate_->session().connectSync());
    ASSERT_TRUE(test::spinUntil(
        [&] { return modules() == 0 && gate_->session().hasSession() && !gate_->session().isOpening(); }, kGateWaitMs));
    EXPECT_FALSE(gate_->session().access().contains(u"module_finance"_s));
    // The row is looked up on the server, which proves that the reopen did not discard the queued
    // change.
    EXPECT_EQ(onServer(u"SELECT count(*) FROM machine_sessions WHERE id = 's-queued'"_s).first().first().toInt(), 1);
}

// The reopen after an access change downloads the replicated rows anew; a change the server refused and
// this device's own state are the user's, and stay for the account screen to resend or delete.
TEST_F(AuthGateTest, AnAccessChangeReopenKeepsTheRefusedChangesAndTheDevicesOwnState) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    // Placed by hand as if the server had refused an upload, so the test needs no real refusal.
    test::await(db().execute(
        u"INSERT INTO upload_rejections (id, payload, reason, created_at) VALUES ('r1', '[]', 'refused', 1)"_s));
    test::await(LocalState::write(AppDatabase(db()), u"load_older_data"_s, u"1"_s));
    // The reopened session is told by its modules.
    const auto modules = [this] {
        return gate_->session().container() ? gate_->session().container()->read(appModulesProvider).size() : -1;
    };
    ASSERT_EQ(modules(), 0);

    setReceiptsFlag(roleOf(userId()), 1);
    ASSERT_TRUE(test::spinUntil([&] { return gate_->session().hasSession() && modules() == 1; }, kGateWaitMs));
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    EXPECT_EQ(count(u"SELECT count(*) FROM machines"_s), 3);
    EXPECT_EQ(count(u"SELECT count(*) FROM upload_rejections WHERE id = 'r1' AND reason = 'refused'"_s), 1);
    EXPECT_EQ(test::await(LocalState::read(AppDatabase(db()), u"load_older_data"_s)), u"1"_s);
    EXPECT_TRUE(gate_->session().olderData());
    // A sign-out is still refused over the refused change, as before the reopen.
    const SessionControls controls = *gate_->session().container()->read(sessionControlsProvider);
    EXPECT_EQ(test::await(controls.logout()), SessionLifecycle::rejectedChangesText());
}

TEST_F(AuthGateTest, SignOutIsRefusedWhileChangesWaitAndWipesWhenNothingDoes) {
    gate();
    signIn(u"manager"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    const QString user = userId();
    // Copied out of the container, so the same controls serve every step up to the successful
    // sign-out.
    const SessionControls controls = *gate_->session().container()->read(sessionControlsProvider);

    // Disconnected first, otherwise the update could be uploaded before logout() looks at the
    // queue and the refusal would depend on timing.
    test::await(controls.disconnect());
    test::await(db().execute(u"UPDATE machines SET name_ar = 'كوكر' WHERE id = (SELECT id FROM machines LIMIT 1)"_s));
    EXPECT_EQ(test::await(controls.logout()), SessionLifecycle::pendingUploadsText());

    test::await(controls.connect());
    // The queue has to be empty here, so that the next refusal can come from the rejected change
    // alone.
    ASSERT_TRUE(uploaded());
    test::await(db().execute(u"INSERT INTO upload_rejections (id, payload) VALUES ('r1', '[]')"_s));
    EXPECT_EQ(test::await(controls.logout()), SessionLifecycle::rejectedChangesText());

    test::await(db().execute(u"DELETE FROM upload_rejections"_s));
    test::await(LocalState::write(AppDatabase(db()), u"load_older_data"_s, u"1"_s));
    // The manager's session had the receipts module, so the closed file is later opened with a
    // schema that has that module's column and tables as well.
    const QList<TableDefinition> schema = sessionSchema({u"can_view_receipts"_s}, ReceiptDb::syncedTables());
    // logout() answers with the reason when it refuses and with nullopt when it went through.
    EXPECT_EQ(test::await(controls.logout()), std::nullopt);
    EXPECT_TRUE(shownSignedOut());
    EXPECT_FALSE(client_->currentSession().has_value());
    EXPECT_FALSE(secrets_.contains(SessionOpening::accessCacheKey(client_->restUrl(), user)));
    ASSERT_TRUE(closesDone());
    EXPECT_EQ(rowsInFile(user, schema), 0);
    // The device-local state (clock offset, report time, older-data choice) goes with the wiped data.
    EXPECT_EQ(rowsInFile(user, schema, u"local_state"_s), 0);
}

TEST_F(AuthGateTest, ABackendSignOutKeepsTheDataForTheNextSignIn) {
    gate();
    signIn(u"supervisor"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    const QString user = userId();

    // Signs out on the client, past the checks and the wipe of controls.logout(), so the session
    // ends but the rows stay in the file.
    test::await(client_->signOut());
    ASSERT_TRUE(shownSignedOut());
    EXPECT_FALSE(gate_->session().openError().has_value());
    ASSERT_TRUE(closesDone());
    EXPECT_EQ(rowsInFile(user, sessionSchema()), 3);

    // Signing straight out and in again reopens the same file once its close has ended.
    signIn(u"supervisor"_s);
    ASSERT_TRUE(opened());
    EXPECT_EQ(count(u"SELECT count(*) FROM machines"_s), 3);
    // Unlike the round above, no closesDone() stands between signing out and in: the gate has to
    // wait for the running close itself before it opens the file again.
    test::await(client_->signOut());
    signIn(u"supervisor"_s);
    ASSERT_TRUE(opened());
    EXPECT_EQ(count(u"SELECT count(*) FROM machines"_s), 3);
}

TEST_F(AuthGateTest, ResendAnswersNoneOrTheBackendsRefusalAndFailsWithoutConnection) {
    gate();
    signIn(u"operator"_s);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(synced());
    const SessionControls controls = *gate_->session().container()->read(sessionControlsProvider);
    const QString machine = test::await(db().getAll(u"SELECT id FROM machines LIMIT 1"_s)).first().first().toString();

    const QJsonObject allowed{{u"table"_s, u"machine_sessions"_s},
                              {u"id"_s, u"s-resent"_s},
                              {u"op"_s, u"PUT"_s},
                              {u"data"_s, QJsonObject{{u"machine_id"_s, machine},
                                                      {u"session_type"_s, u"normal"_s},
                                                      {u"production_date"_s, u"2025-03-01"_s},
                                                      {u"started_at"_s, QDateTime::currentMSecsSinceEpoch()}}}};
    // resend() takes the text of a JSON array of changes, so a single change is wrapped in one.
    const auto payload = [](const QJsonObject& change) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{change}).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(test::await(controls.resend(payload(allowed))), std::nullopt);
    EXPECT_EQ(onServer(u"SELECT count(*) FROM machine_sessions WHERE id = 's-resent'"_s).first().first().toInt(), 1);

    // An operator may not rename a machine: the backend's own message comes back.
    const QJsonObject refused{{u"table"_s, u"machines"_s},
                              {u"id"_s, machine},
                              {u"op"_s, u"PATCH"_s},
                              {u"data"_s, QJsonObject{{u"name_ar"_s, u"x"_s}}}};
    const std::optional<QString> refusal = test::await(controls.resend(payload(refused)));
    ASSERT_TRUE(refusal.has_value());
    // A real refusal must be distinguishable from a lost connection. The wording itself comes from
    // the backend, so the test asks only that it is not empty.
    EXPECT_NE(*refusal, SessionLifecycle::noConnectionText());
    EXPECT_FALSE(refusal->isEmpty());

    // Text that cannot be parsed comes back as a returned value, whereas the stopped server below
    // makes the call throw.
    EXPECT_EQ(test::await(controls.resend(u"not json"_s)), SessionLifecycle::noConnectionText());
    // Without an answer nothing was refused: the no-connection text is a failure, not a refusal.
    server_.stop();
    try {
        // The same payload was accepted above, so the missing server is the only thing that can
        // make it fail now. The catch is written out because the message is checked too.
        test::await(controls.resend(payload(allowed)));
        ADD_FAILURE() << "resend without a backend succeeded";
    } catch (const UserMessage& failure) {
        EXPECT_EQ(failure.message(), SessionLifecycle::noConnectionText());
    }
}

// A parked import is longer than one call may carry: the resend goes in calls the backend takes.
TEST_F(AuthGateTest, AResentListOverTheChangeCapIsSentWhole) {
    gate();
    signIn(u"manager"_s);
    ASSERT_TRUE(opened());
    const SessionControls controls = *gate_->session().container()->read(sessionControlsProvider);
    QJsonArray changes;
    for (int n = 0; n < 2500; ++n)
        changes.append(QJsonObject{
            {u"table"_s, u"clients"_s},
            {u"id"_s, u"resent-"_s + QString::number(n)},
            {u"op"_s, u"PUT"_s},
            {u"data"_s,
             QJsonObject{{u"name_ar"_s, u"عميل "_s + QString::number(n)}, {u"sort_order"_s, n}, {u"active"_s, 1}}}});
    const QString payload = QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact));
    EXPECT_EQ(test::await(controls.resend(payload)), std::nullopt);
    EXPECT_EQ(onServer(u"SELECT count(*) FROM clients WHERE id LIKE 'resent-%'"_s).first().first().toInt(), 2500);
}

TEST_F(AuthGateTest, OlderDataIsStoredAndChangesTheConnectionParameters) {
    gate();
    signIn(u"manager"_s);
    ASSERT_TRUE(opened());
    const SessionControls controls = *gate_->session().container()->read(sessionControlsProvider);
    EXPECT_FALSE(controls.loadOlderData());

    test::await(controls.setOlderData(true));
    // The controls were read before the switch and still report the new value, so loadOlderData()
    // looks it up on each call.
    EXPECT_TRUE(controls.loadOlderData());
    EXPECT_EQ(test::await(LocalState::read(AppDatabase(db()), u"load_older_data"_s)), u"1"_s);
    EXPECT_EQ(gate_->session().connectionParameters(),
              (QJsonObject{{u"app_flavor"_s, u"admin"_s}, {u"history"_s, u"all"_s}}));
    EXPECT_TRUE(synced());

    // Kept with the database: the next session of the user starts with it.
    test::await(gate_->session().close(false));
    ASSERT_TRUE(closesDone());
    test::await(gate_->session().open());
    ASSERT_TRUE(opened());
    EXPECT_TRUE(gate_->session().olderData());
    test::await(gate_->session().setOlderData(false));
    // Switching off stores "0" and does not remove the entry.
    EXPECT_EQ(test::await(LocalState::read(AppDatabase(db()), u"load_older_data"_s)), u"0"_s);
}

TEST_F(AuthGateTest, AModuleThatFailsToStartLeavesTheSessionOpenButUnconnected) {
    AppModule failing = receiptsModule();
    failing.start = [](SyncDatabase&, BackendClient&, QString) -> QCoro::Task<void> {
        throw std::runtime_error("photo store unavailable");
        // Never reached, but its presence makes the lambda a coroutine: the exception is then
        // raised when the task is awaited and not at the call itself.
        co_return;
    };
    int stops = 0;
    failing.stop = [&stops]() -> QCoro::Task<void> {
        ++stops;
        co_return;
    };
    gate({failing});
    signIn(u"manager"_s);
    // Holds although the start failed: the user can work with the local data, and the failure is
    // reported through openError().
    ASSERT_TRUE(opened());
    EXPECT_EQ(gate_->session().openError(), SessionLifecycle::openFailureText());
    // Gives a connection attempt time to show up, since the next line checks that something did
    // not happen.
    test::spin(500);
    EXPECT_FALSE(db().status().connected);

    // Every close stops every enabled module, also one whose start failed.
    test::await(gate_->session().close(false));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(shownSignedOut());
    // The failure text outlives the closed session and is what the login screen then shows.
    EXPECT_EQ(loginScreen()->problemText(), SessionLifecycle::openFailureText());
}

}  // namespace
}  // namespace tarvesk
