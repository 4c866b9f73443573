// Renders the login screen and the session shell as a user sees them and checks that no text is cut.
// With TARVESK_SCREENS_DIR set, the pictures are also written there as PNG files.
#include "base/core/errors/app_errors.h"
#include "base/core/state/provider.h"
#include "base/features/auth/login_screen.h"
#include "base/features/shell/navigation_destination.h"
#include "base/features/shell/session_shell.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/flagged_sessions_provider.h"
#include "base/providers/sync/sync_info_provider.h"
#include "base/providers/updates/available_update_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

class ScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

TEST_F(ScreensTest, LoginScreen) {
    LoginScreen screen(
        [](QString, QString) -> QCoro::Task<void> {
            throw AuthError(QStringLiteral("refused"), QStringLiteral("invalid_credentials"), QStringLiteral("400"));
            co_return;
        },
        []() -> QCoro::Task<void> { co_return; });
    screen.resize(1100, 720);
    screen.show();
    test::child<QLineEdit>(&screen, QStringLiteral("UserNameInput"))->setText(QStringLiteral("shift.lead"));
    test::child<QLineEdit>(&screen, QStringLiteral("PasswordInput"))->setText(QStringLiteral("secret"));
    QTest::mouseClick(test::child<QPushButton>(&screen, QStringLiteral("LoginButton")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return !screen.problemText().isEmpty(); }));
    test::spin(50);

    EXPECT_EQ(QFontInfo(test::child<QLabel>(&screen, QStringLiteral("LoginTitle"))->font()).family(),
              AppFonts::textFamily);
    EXPECT_EQ(test::clippedTexts(&screen), QStringList());
    test::saveScreen(&screen, QStringLiteral("login.png"));
}

class ShellScreens : public ScreensTest {
protected:
    std::unique_ptr<ProviderContainer> session() {
        SyncInfo sync;
        sync.connected = true;
        sync.lastSyncedAt = QDateTime::currentDateTime().addSecs(-5 * 60);
        sync.pending = 2;
        return std::make_unique<ProviderContainer>(QList<Override>{
            appSessionProvider.overrideWithValue(
                AppSession{QStringLiteral("u1"), QStringLiteral("admin"), QStringLiteral("1.0.0")}),
            accessProvider.overrideWithValue({QStringLiteral("core"), QStringLiteral("dashboard"),
                                              QStringLiteral("trucks"), QStringLiteral("operations"),
                                              QStringLiteral("review")}),
            syncInfoProvider.overrideWithValue(sync),
            schemaBehindProvider.overrideWithValue(false),
            truckStatsProvider.overrideWith([](Ref&, const StatsRange&) -> QCoro::Task<TruckStats> {
                TruckStats stats;
                stats.late.resize(3);
                for (Delivery& truck : stats.late) truck.scheduledDate = QDate::currentDate().addDays(-2);
                co_return stats;
            }),
            flaggedSessionsProvider.overrideWith(
                [](Ref&) -> QCoro::Task<QList<CookSession>> { co_return QList<CookSession>(2); }),
            availableUpdateProvider.overrideWithValue(
                AppRelease{QStringLiteral("1.1.0"), QString(), QStringLiteral("https://downloads.example/t.zip")}),
        });
    }
};

TEST_F(ShellScreens, WideShell) {
    const auto container = session();
    SessionShell shell(*container);
    shell.resize(1280, 800);
    shell.show();
    test::spin(100);
    // The dashboard's cards fill in as their figures arrive from workers, and a text changed in one turn is
    // laid out in the next: what is clipped once they settle is a fault.
    test::spinUntil([&] { return test::clippedTexts(&shell).isEmpty(); });
    EXPECT_EQ(test::clippedTexts(&shell), QStringList());
    const auto destinations = shell.findChildren<NavigationDestination*>();
    ASSERT_FALSE(destinations.isEmpty());
    test::saveScreen(&shell, QStringLiteral("shell-wide.png"));
}

TEST_F(ShellScreens, NarrowShell) {
    const auto container = session();
    SessionShell shell(*container);
    shell.resize(420, 800);
    shell.show();
    test::spin(100);
    // The dashboard's cards fill in as their figures arrive from workers, and a text changed in one turn is
    // laid out in the next: what is clipped once they settle is a fault.
    test::spinUntil([&] { return test::clippedTexts(&shell).isEmpty(); });
    EXPECT_EQ(test::clippedTexts(&shell), QStringList());
    test::saveScreen(&shell, QStringLiteral("shell-narrow.png"));
}

}  // namespace
}  // namespace tarvesk
