/*
 * Runs both ends of an account change in one process and one event loop. openManager syncs a
 * device fully, then hands its database and its admin API to a provider container from which the
 * screen given as template argument is built. openOperator stacks session storage, client and
 * sign-in gate, signs in, and waits until the tabs appear. The two share nothing but server_,
 * which SetUp starts before either can ask for its address. Tests then act on host_ and watch the
 * operator through gate_, tabs() and operatorSignedOut().
 */
#pragma once

// Two devices on the real local backend: the manager's, with one administration screen over its
// replicated database, and a holder's, running the whole application behind its sign-in gate.

#include "base/core/memory_secure_store.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/data/database/database_helper.h"
#include "base/data/services/supabase_admin_users_api.h"
#include "base/features/auth/auth_gate.h"
#include "base/features/auth/login_screen.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/session_shell.h"
#include "base/features/shell/tarvesk_app.h"
#include "base/providers/admin/admin_users_api_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"

#include <QStandardPaths>

namespace tarvesk::test {

// 20 seconds, an upper bound for steps that pass through the server; a wait ends as soon as its
// condition holds.
inline constexpr int kWaitMs = 20000;

class TwoDevicesFixture : public TempDirTest {
protected:
    static void SetUpTestSuite() { useAppTheme(); }
    void SetUp() override {
        // Moves the application data directory into the test's own temporary one. It has to come
        // before the first session opens, because the database path is derived from it.
        qputenv("XDG_DATA_HOME", path(u"data"_s).toUtf8());
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
    }
    // Takes things down from user to used. The session is closed while gate and client still
    // exist, the gate goes before the client it refers to, the host before its container, and the
    // container before the device whose database it points to. The server stops last, so the
    // closing steps can still reach it.
    void TearDown() override {
        AdminFixture::closeDialogs();
        if (gate_ && gate_->session().hasSession()) await(gate_->session().close(false));
        gate_.reset();
        // Gives the event loop 50 ms to work off what the gate left queued before its client is
        // destroyed.
        spin(50);
        client_.reset();
        host_.reset();
        container_.reset();
        manager_.reset();
        server_.stop();
    }

    // The manager's device with the screen over its replicated database.
    template <typename Screen>
    void openManager() {
        manager_ = std::make_unique<Device>(path(u"manager.sqlite"_s), server_.url(), u"manager"_s);
        manager_->connect();
        // The screen is built over data that has already arrived, so it does not start on an empty
        // database.
        ASSERT_TRUE(allSynced({manager_.get()}));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(manager_->database()), QList<LocalTable>{});
        api_ = std::make_shared<SupabaseAdminUsersApi>(manager_->backend());
        // The container stands in for the providers a signed-in application would fill: the
        // session carries the manager's real user id, and the database is passed as a plain
        // pointer, so manager_ must outlive container_.
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            activeSyncProvider.overrideWithValue(&manager_->database()),
            databaseHelperProvider.overrideWithValue(helper_),
            appSessionProvider.overrideWithValue(
                std::optional(AppSession{*manager_->backend().currentUserId(), u"admin"_s, u"1.0.0"_s})),
            accessProvider.overrideWithValue(defaultAccess()),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
            adminUsersApiProvider.overrideWithValue(std::shared_ptr<AdminUsersApi>(api_)),
        });
        host_ = std::make_unique<ScreenHost>(*container_);
        host_->showPage([&](QWidget* parent) { return new Screen(*container_, parent); });
        host_->resize(1280, 900);
        host_->show();
    }

    // The operator's device: the whole application behind its sign-in gate.
    void openOperator() {
        storage_ =
            std::make_unique<SecureSessionStorage>(secrets_, SecureSessionStorage::keyFor(server_.url(), u"admin"_s));
        client_ = std::make_unique<BackendClient>(QUrl(server_.url()), QString::fromLatin1(kLocalAnonKey), *storage_);
        client_->setTimeoutMs(4000);
        await(client_->initialize());
        SessionLifecycleOptions options;
        // 3600000 ms is one hour, far longer than a test waits, so the periodic check does not
        // interfere.
        options.accessRefreshMs = 3600000;  // only a sync can bring the change in time
        options.accessRetryMs = 300;
        gate_ = std::make_unique<AuthGate>(*client_, secrets_, server_.url(), u"admin"_s, u"1.0.0"_s,
                                           std::make_shared<SilentNotificationService>(), QList<AppModule>{}, nullptr,
                                           options);
        signInPatiently(*client_, LocalBackend::email(u"operator"_s), LocalBackend::password());
        // Returning from here means that the session is open and its shell is showing, so tests
        // can act on it at once.
        ASSERT_TRUE(spinUntil([&] { return tabs().has_value(); }, kWaitMs));
    }

    // Having no session is not enough: one that is still opening, or a frame that has not yet
    // switched to the sign-in screen, does not count as signed out.
    bool operatorSignedOut() const {
        return !gate_->session().hasSession() && !gate_->session().isOpening() &&
               qobject_cast<LoginScreen*>(gate_->frame()->home()) != nullptr;
    }

    // The operator's tabs, once the session's shell shows them.
    std::optional<QStringList> tabs() const {
        // Nullopt means that the shell is not there yet, which a waiting test can tell from a
        // shell with an empty list of tabs.
        if (!gate_->session().hasSession() || gate_->session().isOpening()) return std::nullopt;
        auto* shell = qobject_cast<SessionShell*>(gate_->frame()->home());
        if (!shell || !shell->appShell()) return std::nullopt;
        return shell->appShell()->tabIds();
    }

    // Members are destroyed in reverse order, so this order matters as well: the gate goes before
    // the client, the client before its storage, and the storage before the secrets it was built
    // on.
    LocalBackend server_;
    std::unique_ptr<Device> manager_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<SupabaseAdminUsersApi> api_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<ScreenHost> host_;
    MemorySecureStore secrets_;
    std::unique_ptr<SecureSessionStorage> storage_;
    std::unique_ptr<BackendClient> client_;
    std::unique_ptr<AuthGate> gate_;
};

}  // namespace tarvesk::test
