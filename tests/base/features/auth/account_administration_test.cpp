/*
 * Checks that an account change made on one device takes effect on another. Device A calls the
 * admin API directly, with no screen; device B is a complete sign-in gate with its own secrets and
 * data directory. After each change the tests look at what B can still do: sign in, keep its
 * session, keep its files. B must have opened its session and synced once before its database is
 * queried, which openedAndSynced waits for.
 */
#include "base/core/errors/app_errors.h"
#include "base/core/memory_secure_store.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/services/supabase_admin_users_api.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/sync_database.h"
#include "base/features/auth/auth_gate.h"
#include "base/features/auth/login_screen.h"
#include "base/features/shell/tarvesk_app.h"
#include "base/providers/session/session_opening.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kWaitMs = 20000;
// Shared by creation and the later sign-ins, so a sign-in after the rename proves that the
// password was left alone.
const QString kPassword = u"a long password 1"_s;

// Two devices on the real local backend: A, where the manager is signed in and changes accounts through
// the application's own call, and B, a whole sign-in gate with its own store and encrypted file.
class AccountAdministrationTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // Set before the gate exists, as databasePath and the session both derive their location
        // from the application data directory.
        qputenv("XDG_DATA_HOME", path(u"data"_s).toUtf8());
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        managerDevice_ = std::make_unique<test::SignedInClient>(server_.url(), u"manager"_s, u"device-a"_s);
        api_ = std::make_unique<SupabaseAdminUsersApi>(managerDevice_->client);
        storage_ =
            std::make_unique<SecureSessionStorage>(secrets_, SecureSessionStorage::keyFor(server_.url(), u"admin"_s));
        client_ =
            std::make_unique<BackendClient>(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), *storage_);
        client_->setTimeoutMs(4000);
        test::await(client_->initialize());
        SessionLifecycleOptions options;
        options.accessRefreshMs = kAccessCheckMs;
        // The gate is built on an initialized client and signs nobody in; each test does that
        // through signInOnB.
        gate_ = std::make_unique<AuthGate>(*client_, secrets_, server_.url(), u"admin"_s, u"1.0.0"_s,
                                           std::make_shared<SilentNotificationService>(), QList<AppModule>{}, nullptr,
                                           options);
    }
    // The session is closed while the client still lives, then the gate goes, and the short spin
    // lets queued events finish before the client is released.
    void TearDown() override {
        if (gate_ && gate_->session().hasSession()) test::await(gate_->session().close(false));
        gate_.reset();
        test::spin(50);
        client_.reset();
    }

    // Two seconds between access checks, short enough for a test to wait for a real one and not
    // ask for it.
    static constexpr int kAccessCheckMs = 2000;

    QString profileId(const QString& username) {
        SqliteConnection file(server_.databaseFile());
        const SqlRows rows = file.select(u"SELECT id FROM profiles WHERE username = ?"_s, {username});
        return rows.isEmpty() ? QString() : rows.first().first().toString();
    }
    // Must be built from the same host, user id and flavour as the session's own file, otherwise
    // the test would watch a path that does not exist.
    QString databasePath(const QString& userId) const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(SessionOpening::databaseFileName(QUrl(server_.url()).host(), userId, u"admin"_s));
    }
    void signInOnB(const QString& username, const QString& password) {
        test::signInPatiently(*client_, username + u"@tarvesk.local"_s, password);
    }
    // An open database is not enough: lastSyncedAt is set once a sync has finished, and before
    // that the tables may still be empty.
    bool openedAndSynced() {
        return test::spinUntil(
            [this] {
                SyncDatabase* db = gate_->session().database();
                return db && !gate_->session().isOpening() && db->status().lastSyncedAt.has_value();
            },
            kWaitMs);
    }
    bool loginShown() const { return qobject_cast<LoginScreen*>(gate_->frame()->home()) != nullptr; }
    // Meant for count queries, which give one row with one number. The session must be open, since
    // its database is used without a check.
    qint64 countOnB(const QString& sql) {
        const SqlRows rows = test::await(gate_->session().database()->getAll(sql));
        return rows.first().first().toLongLong();
    }

    test::LocalBackend server_;
    std::unique_ptr<test::SignedInClient> managerDevice_;
    std::unique_ptr<SupabaseAdminUsersApi> api_;
    MemorySecureStore secrets_;
    std::unique_ptr<SecureSessionStorage> storage_;
    std::unique_ptr<BackendClient> client_;
    std::unique_ptr<AuthGate> gate_;
};

TEST_F(AccountAdministrationTest, AUserCreatedOnOneDeviceSignsInOnAnotherAndKeepsThePasswordAfterARename) {
    test::await(api_->createUser(u"new.operator"_s, kPassword, u"مشغل جديد"_s, u"operator"_s));
    signInOnB(u"new.operator"_s, kPassword);
    ASSERT_TRUE(openedAndSynced());
    // Compared as a whole set, so a module too many fails the test just as a missing one does.
    EXPECT_EQ(gate_->session().access(), (QSet<QString>{u"core"_s, u"operations"_s}));
    const QString id = *client_->currentUserId();
    // The new profile has reached B's own database, beyond the sign-in being accepted.
    EXPECT_EQ(countOnB(u"SELECT count(*) FROM profiles WHERE username = 'new.operator'"_s), 1);

    test::await(api_->setUsername(id, u"renamed.operator"_s));
    // A third client with an empty store takes no part in B's session, so it has to prove name and
    // password from scratch.
    MemorySecureStore thirdStore;
    SecureSessionStorage thirdStorage(thirdStore, u"third-device"_s);
    BackendClient third(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), thirdStorage);
    test::await(third.initialize());
    // The same id under the new name shows that the account was renamed and not replaced by
    // another.
    EXPECT_EQ(test::await(third.signInWithPassword(u"renamed.operator@tarvesk.local"_s, kPassword)).userId, id);
    EXPECT_THROW(test::await(third.signInWithPassword(u"new.operator@tarvesk.local"_s, kPassword)), AuthError);

    // The server's refusals reach the screens as the application's own texts.
    try {
        // The manager tries to suspend the account it is signed in with. Both the code and the
        // Arabic text are checked, because the code identifies the refusal and the text is what a
        // user reads.
        test::await(api_->setActive(*managerDevice_->client.currentUserId(), false));
        ADD_FAILURE() << "suspending oneself was accepted";
    } catch (const AdminUsersException& refusal) {
        EXPECT_EQ(refusal.code(), u"cannot_deactivate_self"_s);
        EXPECT_EQ(refusal.message(), u"لا يمكنك إيقاف حسابك أنت."_s);
    }
}

// Nothing here asks B to check: the suspension is made on A, and B has to find it out by its own
// timer.
TEST_F(AccountAdministrationTest, ASuspendedUsersDeviceDeletesItsDatabaseAndShowsTheLoginAtItsNextAccessCheck) {
    signInOnB(u"operator"_s, test::LocalBackend::password());
    ASSERT_TRUE(openedAndSynced());
    const QString user = *client_->currentUserId();
    const QString file = databasePath(user);
    ASSERT_TRUE(QFile::exists(file));
    // Makes sure that there was data to delete, so the missing file afterwards means something.
    ASSERT_GT(countOnB(u"SELECT count(*) FROM machines"_s), 0);

    test::await(api_->setActive(user, false));
    // The next access check comes within one interval; from then on, ten seconds at most.
    QElapsedTimer sinceSuspension;
    sinceSuspension.start();
    // 2000 ms until the next check plus 10000 ms to act on it gives 12 seconds at most. All three
    // conditions must hold in the same moment.
    const bool wiped = test::spinUntil(
        [&] { return !gate_->session().hasSession() && loginShown() && !QFile::exists(file); }, kAccessCheckMs + 10000);
    EXPECT_TRUE(wiped) << "after " << sinceSuspension.elapsed() << " ms";
    // SQLite keeps recent pages in files beside the main one, so deleting that alone could leave
    // data on the disk.
    for (const char* companion : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(file + QLatin1String(companion))) << companion;
    // The stored traces go as well: the client holds no session, and the cached access of this
    // user is gone from the secret store.
    EXPECT_FALSE(client_->currentSession().has_value());
    EXPECT_FALSE(secrets_.contains(SessionOpening::accessCacheKey(client_->restUrl(), user)));
    // The account cannot come back by itself either.
    EXPECT_THROW(signInOnB(u"operator"_s, test::LocalBackend::password()), AuthError);
}

}  // namespace
}  // namespace tarvesk
