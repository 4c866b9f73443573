// A permission switched on the roles screen of one device takes effect on the device of a holder of that
// role at its next sync: the tab appears, and goes again when the switch is turned off. Both devices talk
// to the real local backend.

#include "base/features/admin/roles_screen.h"

#include "base/core/memory_secure_store.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/data/database/database_helper.h"
#include "base/features/auth/auth_gate.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/session_shell.h"
#include "base/features/shell/tarvesk_app.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"

#include <QStandardPaths>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kWaitMs = 20000;

class RoleSwitchTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        qputenv("XDG_DATA_HOME", path(u"data"_s).toUtf8());
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
    }
    void TearDown() override {
        test::AdminFixture::closeDialogs();
        if (gate_ && gate_->session().hasSession()) test::await(gate_->session().close(false));
        gate_.reset();
        test::spin(50);
        client_.reset();
        host_.reset();
        container_.reset();
        manager_.reset();
        server_.stop();
    }

    // The manager's device with the roles screen over its replicated database.
    void openManager() {
        manager_ = std::make_unique<test::Device>(path(u"manager.sqlite"_s), server_.url(), u"manager"_s);
        manager_->connect();
        ASSERT_TRUE(test::allSynced({manager_.get()}));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(manager_->database()), QList<LocalTable>{});
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            activeSyncProvider.overrideWithValue(&manager_->database()),
            databaseHelperProvider.overrideWithValue(helper_),
            appSessionProvider.overrideWithValue(
                std::optional(AppSession{*manager_->backend().currentUserId(), u"admin"_s, u"1.0.0"_s})),
            accessProvider.overrideWithValue(defaultAccess()),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
        });
        host_ = std::make_unique<test::ScreenHost>(*container_);
        host_->showPage([&](QWidget* parent) { return new RolesScreen(*container_, parent); });
        host_->resize(1280, 900);
        host_->show();
    }

    // The operator's device: the whole application behind its sign-in gate.
    void openOperator() {
        storage_ = std::make_unique<SecureSessionStorage>(secrets_, SecureSessionStorage::keyFor(server_.url(), u"admin"_s));
        client_ = std::make_unique<BackendClient>(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), *storage_);
        client_->setTimeoutMs(4000);
        test::await(client_->initialize());
        SessionLifecycleOptions options;
        options.accessRefreshMs = 3600000;  // only a sync can bring the change in time
        options.accessRetryMs = 300;
        gate_ = std::make_unique<AuthGate>(*client_, secrets_, server_.url(), u"admin"_s, u"1.0.0"_s,
                                           std::make_shared<SilentNotificationService>(), QList<AppModule>{}, nullptr,
                                           options);
        test::await(client_->signInWithPassword(test::LocalBackend::email(u"operator"_s), test::LocalBackend::password()));
        ASSERT_TRUE(test::spinUntil([&] { return tabs().has_value(); }, kWaitMs));
    }

    // The operator's tabs, once the session's shell shows them.
    std::optional<QStringList> tabs() const {
        if (!gate_->session().hasSession() || gate_->session().isOpening()) return std::nullopt;
        auto* shell = qobject_cast<SessionShell*>(gate_->frame()->home());
        if (!shell || !shell->appShell()) return std::nullopt;
        return shell->appShell()->tabIds();
    }

    SwitchRow* operatorSwitch(const QString& column) {
        const QString roleId =
            manager_->rows(u"SELECT id FROM roles WHERE name = 'operator'"_s).first().value(u"id"_s).toString();
        for (SwitchRow* row : host_->findChildren<SwitchRow*>(u"PermissionSwitch"_s)) {
            if (row->isVisibleTo(host_.get()) && row->parentWidget()->property("roleId") == roleId &&
                row->property("column") == column)
                return row;
        }
        return nullptr;
    }

    test::LocalBackend server_;
    std::unique_ptr<test::Device> manager_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<test::ScreenHost> host_;
    MemorySecureStore secrets_;
    std::unique_ptr<SecureSessionStorage> storage_;
    std::unique_ptr<BackendClient> client_;
    std::unique_ptr<AuthGate> gate_;
};

TEST_F(RoleSwitchTest, ATabAppearsAndGoesAtTheHoldersNextSync) {
    openManager();
    openOperator();
    const QStringList before = *tabs();
    ASSERT_FALSE(before.contains(u"trucks"_s)) << before.join(u","_s).toStdString();

    ASSERT_TRUE(test::spinUntil([&] { return operatorSwitch(u"can_view_trucks"_s) != nullptr; }, kWaitMs));
    QTest::mouseClick(operatorSwitch(u"can_view_trucks"_s)->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return tabs() && tabs()->contains(u"trucks"_s); }, kWaitMs));

    ASSERT_TRUE(test::spinUntil([&] {
        SwitchRow* row = operatorSwitch(u"can_view_trucks"_s);
        return row && row->isChecked();
    }));
    QTest::mouseClick(operatorSwitch(u"can_view_trucks"_s)->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return tabs() && !tabs()->contains(u"trucks"_s); }, kWaitMs));
    EXPECT_EQ(*tabs(), before);
}

}  // namespace
}  // namespace tarvesk
