/*
 * Drives a SessionShell through a switchable update-required flag and records what the session's
 * replication is told. The fixture builds a ProviderContainer whose overrides tie together the
 * flag, the recorded controls, the session and the settings, then shows the shell on it; flipping
 * the flag makes the shell swap its tabs for the update screen or back. Each test calls open()
 * first, since container and shell exist only after it, and then compares the recorded calls with
 * the widgets present.
 */
#include "base/features/shell/session_shell.h"

#include "base/core/state/provider.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/update_required_screen.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/session/session_values.h"
#include "tests/base/core/state/gate.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// Holds one boolean that a test can change from outside; set() goes through setState so that
// providers watching it follow.
class Flag : public Notifier<bool> {
public:
    explicit Flag(bool initial)
        : initial_(initial) {}
    bool build(Ref&) { return initial_; }
    void set(bool value) { setState(value); }

private:
    bool initial_;
};

// The false is only a default: open() overrides this provider with a Flag starting at the value
// the test asks for.
const auto requiredFlag = NotifierProvider<Flag>("requiredFlag", [] { return std::make_shared<Flag>(false); });

// What the session's replication was told, in order.
struct Replication {
    QStringList calls;
    // Both lambdas capture this object's address, so it must neither move nor die while someone
    // can still call the returned controls.
    SessionControls controls() {
        SessionControls c;
        c.connect = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("connect");
            co_return;
        };
        c.disconnect = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("disconnect");
            co_return;
        };
        return c;
    }
};

class SessionShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void open(bool requiredAtStart) {
        // The two minimums differ so that the update screen's text shows which one was used: for
        // the admin session on 1.0.0 the first test expects 2.0.0, not 1.5.0.
        AppSettings settings;
        settings.minAppVersionAdmin = QStringLiteral("2.0.0");
        settings.minAppVersionStaff = QStringLiteral("1.5.0");
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            requiredFlag.overrideWith([requiredAtStart] { return std::make_shared<Flag>(requiredAtStart); }),
            updateRequiredProvider.overrideWith([](Ref& ref) { return ref.watch(requiredFlag); }),
            sessionControlsProvider.overrideWithValue(replication_.controls()),
            appSessionProvider.overrideWithValue(
                AppSession{QStringLiteral("u1"), QStringLiteral("admin"), QStringLiteral("1.0.0")}),
            currentSettingsProvider.overrideWithValue(settings),
            accessProvider.overrideWithValue(
                {QStringLiteral("core"), QStringLiteral("dashboard"), QStringLiteral("trucks")}),
        });
        shell_ = std::make_unique<SessionShell>(*container_);
        shell_->resize(1000, 700);
        shell_->show();
        test::spin(5);
    }

    void setRequired(bool required) {
        // The shell is not told directly: updateRequiredProvider watches this flag and changes
        // with it. The spin lets the event loop run, so the shell has switched before the test
        // looks.
        container_->read(requiredFlag.notifier())->set(required);
        test::spin(5);
    }

    // Members are destroyed from the last to the first: the shell goes before the container it was
    // built on, and the call list that the container's controls write to goes last.
    Replication replication_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<SessionShell> shell_;
};

TEST_F(SessionShellTest, AnUpdateBecomingRequiredStopsReplicationAndReplacesTheTabs) {
    open(false);
    ASSERT_NE(shell_->appShell(), nullptr);
    EXPECT_TRUE(shell_->appShell()->isVisible());
    EXPECT_EQ(shell_->updateRequiredScreen(), nullptr);
    EXPECT_TRUE(replication_.calls.isEmpty());

    // A QPointer turns null when its object is deleted, so the check below tells deleted tabs from
    // merely hidden ones. It has to be taken while the tabs still exist.
    const QPointer<AppShell> tabs = shell_->appShell();
    setRequired(true);
    EXPECT_EQ(replication_.calls, QStringList{"disconnect"});
    EXPECT_TRUE(tabs.isNull());
    ASSERT_NE(shell_->updateRequiredScreen(), nullptr);
    EXPECT_TRUE(shell_->updateRequiredScreen()->isVisible());
    EXPECT_EQ(test::child<QLabel>(shell_.get(), QStringLiteral("UpdateRequiredTitle"))->text(),
              QStringLiteral(u"يجب تحديث التطبيق"));
    EXPECT_EQ(shell_->updateRequiredScreen()->text(),
              QStringLiteral(u"هذه النسخة (1.0.0) أقدم من الحد الأدنى المطلوب (2.0.0). اضغط «تثبيت» في الشريط أعلى "
                             u"الشاشة، أو اطلب النسخة الجديدة من الإدارة وثبّتها فوق هذه.") +
                  QStringLiteral("\n\n") +
                  QStringLiteral(u"بياناتك المحفوظة على الهاتف باقية، وما لم يُرفع منها سيُرفع بعد التحديث."));

    setRequired(false);
    ASSERT_NE(shell_->appShell(), nullptr);
    EXPECT_EQ(shell_->appShell()->currentIndex(), 0);
    EXPECT_EQ(shell_->updateRequiredScreen(), nullptr);
}

TEST_F(SessionShellTest, OpeningWithAnUpdateRequiredStopsReplicationAtOnce) {
    open(true);
    EXPECT_EQ(replication_.calls, QStringList{"disconnect"});
    EXPECT_EQ(shell_->appShell(), nullptr);
    EXPECT_NE(shell_->updateRequiredScreen(), nullptr);
}

TEST_F(SessionShellTest, CheckAgainConnectsForAWhileThenDisconnects) {
    open(true);
    // Opening with the flag set has already recorded a disconnect, which would otherwise stand
    // before the connect expected below.
    replication_.calls.clear();
    // A separate screen, so that the check can be cut to 200 ms: long enough to be still running
    // after the short spin below, short enough to wait for its end.
    UpdateRequiredScreen screen(*container_, nullptr, 200ms);
    screen.show();
    auto* button = test::child<QPushButton>(&screen, QStringLiteral("CheckAgainButton"));
    EXPECT_EQ(button->text(), QStringLiteral(u"تحقق مرة أخرى"));
    QTest::mouseClick(button, Qt::LeftButton);
    test::spin(20);
    EXPECT_EQ(replication_.calls, QStringList{"connect"});
    EXPECT_TRUE(screen.isChecking());
    EXPECT_FALSE(button->isEnabled());
    // This press lands on the disabled button; the single connect in the final list shows that it
    // started no second check.
    QTest::mouseClick(button, Qt::LeftButton);

    ASSERT_TRUE(test::spinUntil([&] { return !screen.isChecking(); }));
    EXPECT_EQ(replication_.calls, (QStringList{"connect", "disconnect"}));
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(SessionShellTest, ReplicationStaysConnectedWhenTheUpdateIsNoLongerRequiredDuringACheck) {
    open(true);
    replication_.calls.clear();
    auto* button = test::child<QPushButton>(shell_.get(), QStringLiteral("CheckAgainButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    test::spin(20);
    EXPECT_EQ(replication_.calls, QStringList{"connect"});
    setRequired(false);  // the new minimum arrived with the settings
    EXPECT_NE(shell_->appShell(), nullptr);
    // The shell's own screen was not given the short 200 ms check, hence the long wait: a
    // disconnect left over from the check would turn up in the calls by then.
    test::spin(8200);
    EXPECT_EQ(replication_.calls, QStringList{"connect"});
}

}  // namespace
}  // namespace tarvesk
