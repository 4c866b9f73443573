/*
 * Runs AppShell on a ProviderContainer whose access, modules, truck statistics and flagged
 * sessions are overridden, then checks its tabs, navigation, badges and screens. A test first
 * calls open, which replaces the container and the shell; the other fixture helpers need both.
 * Badge numbers travel from two Count notifiers through the overridden providers, which watch
 * them, to the text on the destinations. With several tabs the rail and the bottom bar both exist
 * and must agree, while the width decides which one shows.
 */
#include "base/features/shell/app_shell.h"

#include "base/core/state/provider.h"
#include "base/features/shell/navigation_destination.h"
#include "base/features/shell/shell_navigation.h"
#include "base/features/shell/tarvesk_mark.h"
#include "base/features/widgets/app_bar.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/flagged_sessions_provider.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

// A number the tests set from outside. It starts at 0, so no badge is expected until a test raises
// it.
class Count : public Notifier<int> {
public:
    int build(Ref&) { return 0; }
    void set(int value) { setState(value); }
};

const auto lateCount = NotifierProvider<Count>("lateCount");
const auto flaggedCount = NotifierProvider<Count>("flaggedCount");

AppModule receiptsModule() {
    AppModule module;
    module.accessResource = QStringLiteral("module_finance");
    module.tabs << AppTab{
        QStringLiteral("receipts"), QIcon(), QIcon(), QStringLiteral("receipts"),
        [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("receipts page"), parent); }};
    return module;
}

class AppShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // May be called again in one test to start over with other rights. The default width of 1024
    // is above the 840 limit, so the rail is the one visible.
    void open(const QSet<QString>& granted, QList<AppModule> modules = {}, int width = 1024) {
        // The shell was built on the old container, so it goes first.
        shell_.reset();
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            accessProvider.overrideWithValue(granted),
            appModulesProvider.overrideWithValue(std::move(modules)),
            truckStatsProvider.overrideWith([](Ref& ref, const StatsRange&) -> QCoro::Task<TruckStats> {
                TruckStats stats;
                // Only the list's length matters here. Watching the count makes the provider run
                // again when setCount changes it, so 3 gives three default entries and the badge
                // 3.
                stats.late.resize(ref.watch(lateCount));
                co_return stats;
            }),
            flaggedSessionsProvider.overrideWith([](Ref& ref) -> QCoro::Task<QList<CookSession>> {
                QList<CookSession> sessions(ref.watch(flaggedCount));
                co_return sessions;
            }),
        });
        shell_ = std::make_unique<AppShell>(*container_);
        shell_->resize(width, 700);
        shell_->show();
        test::spin(10);
    }

    // Needs at least two tabs: with one, navigation() is null.
    QStringList destinationTexts() const {
        QStringList texts;
        for (const NavigationDestination* d : shell_->navigation()->destinations()) texts << d->text();
        return texts;
    }
    // The index counts the tabs this user has, so operations is 2 beside dashboard and trucks but
    // 1 beside dashboard alone.
    NavigationDestination* destination(ShellNavigation* navigation, int index) const {
        return navigation->destinations().at(index);
    }
    ShellNavigation* rail() const {
        return test::child<ShellNavigation>(shell_.get(), QStringLiteral("NavigationRail"));
    }
    ShellNavigation* bar() const {
        return test::child<ShellNavigation>(shell_.get(), QStringLiteral("BottomNavigationBar"));
    }
    void setCount(const NotifierProvider<Count>& provider, int value) {
        container_->read(provider.notifier())->set(value);
        test::spin(10);
    }

    std::unique_ptr<ProviderContainer> container_;
    // Declared after the container so that it is destroyed before it.
    std::unique_ptr<AppShell> shell_;
};

const QString kDashboard = QStringLiteral(u"الرئيسية");
const QString kTrucks = QStringLiteral(u"التوريد");
const QString kOperations = QStringLiteral(u"التشغيل");

TEST_F(AppShellTest, ShowsExactlyTheAllowedTabsInTheirOrder) {
    // Access is a set without order, so the tab order cannot come from it. core gets no tab of its
    // own, and the module's tab follows the built-in ones.
    open(test::accessNames({"core", "operations", "dashboard", "trucks", "module_finance"}), {receiptsModule()});
    EXPECT_EQ(shell_->tabIds(), (QStringList{"dashboard", "trucks", "operations", "receipts"}));
    EXPECT_EQ(destinationTexts(), (QStringList{kDashboard, kTrucks, kOperations, QStringLiteral("receipts")}));

    open(test::accessNames({"core", "operations", "dashboard", "export"}));
    EXPECT_EQ(destinationTexts(), (QStringList{kDashboard, kOperations}));
    EXPECT_TRUE(destination(shell_->navigation(), 0)->isChecked());
}

TEST_F(AppShellTest, OneTabShowsItsScreenAloneAndNoTabSaysSo) {
    open(test::accessNames({"core", "trucks"}));
    EXPECT_EQ(shell_->tabIds(), QStringList{"trucks"});
    EXPECT_EQ(shell_->navigation(), nullptr);
    EXPECT_EQ(shell_->findChild<ShellNavigation*>(), nullptr);
    const auto* bar = shell_->findChild<AppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->title(), QStringLiteral(u"جدول التوريد"));  // the trucks screen's own bar

    open(test::accessNames({"core", "export"}));
    auto* text = test::child<QLabel>(shell_.get(), QStringLiteral("NoAccessText"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral(u"لا توجد صلاحيات متاحة"));
}

TEST_F(AppShellTest, TheRailWithTheBrandMarkFromEightHundredFortyPixelsElseTheBottomBar) {
    open(test::accessNames({"core", "dashboard", "trucks"}), {}, 840);
    EXPECT_EQ(shell_->navigation(), rail());
    EXPECT_TRUE(rail()->isVisible());
    EXPECT_FALSE(bar()->isVisible());
    const auto* mark = rail()->findChild<TarveskMark*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->size(), QSize(44, 44));
    // Right to left, the rail stands at the right edge.
    EXPECT_EQ(rail()->mapTo(shell_.get(), QPoint(rail()->width(), 0)).x(), shell_->width());

    // One pixel below the limit: 840 still has the rail, 839 has the bar. The switch is awaited,
    // as it need not be done when resize returns.
    shell_->resize(839, 700);
    ASSERT_TRUE(test::spinUntil([&] { return bar()->isVisible(); }));
    EXPECT_FALSE(rail()->isVisible());
    EXPECT_EQ(shell_->navigation(), bar());
    EXPECT_EQ(bar()->height(), 72);

    shell_->resize(840, 700);
    ASSERT_TRUE(test::spinUntil([&] { return rail()->isVisible(); }));
}

TEST_F(AppShellTest, BadgesFollowTheirProvidersInTheRailAndTheBarAlike) {
    // Positions are dashboard 0, trucks 1 and operations 2. review adds no tab, but the flagged
    // badge on operations depends on it.
    open(test::accessNames({"core", "dashboard", "trucks", "operations", "review"}));
    EXPECT_EQ(destination(rail(), 1)->badgeText(), QString());
    setCount(lateCount, 3);
    EXPECT_EQ(destination(rail(), 1)->badgeText(), QStringLiteral("3"));
    // At this width the bar is hidden, yet its badge must be current for when the window narrows.
    EXPECT_EQ(destination(bar(), 1)->badgeText(), QStringLiteral("3"));
    EXPECT_TRUE(test::child<QLabel>(destination(rail(), 1), QStringLiteral("CountBadge"))->isVisible());
    EXPECT_EQ(destination(rail(), 0)->badgeText(), QString());

    setCount(flaggedCount, 2);
    EXPECT_EQ(destination(rail(), 2)->badgeText(), QStringLiteral("2"));
    setCount(lateCount, 0);
    EXPECT_EQ(destination(rail(), 1)->badgeText(), QString());
    EXPECT_EQ(destination(bar(), 1)->badgeText(), QString());
}

TEST_F(AppShellTest, NoFlaggedBadgeWithoutReview) {
    open(test::accessNames({"core", "dashboard", "operations"}));
    // Four sessions are flagged, so the empty badge below is due to the lacking review access and
    // not to a zero count.
    setCount(flaggedCount, 4);
    EXPECT_EQ(destination(rail(), 1)->badgeText(), QString());
}

TEST_F(AppShellTest, TabRequestsSwitchTheTabEvenTwiceForTheSameTab) {
    open(test::accessNames({"core", "dashboard", "operations"}));
    const auto request = [this](const char* id) {
        container_->read(shellTabRequestProvider.notifier())->open(QString::fromLatin1(id));
        test::spin(5);
    };
    request("operations");
    EXPECT_EQ(shell_->currentIndex(), 1);
    EXPECT_TRUE(destination(rail(), 1)->isChecked());

    // Leaving the tab by a click makes the next request carry the same id as the last one. A shell
    // that reacted only to a changed id would stay on tab 0.
    QTest::mouseClick(destination(rail(), 0), Qt::LeftButton);
    EXPECT_EQ(shell_->currentIndex(), 0);
    EXPECT_TRUE(destination(bar(), 0)->isChecked());

    request("operations");
    EXPECT_EQ(shell_->currentIndex(), 1);
    EXPECT_TRUE(destination(bar(), 1)->isChecked());

    request("trucks");  // not a tab of this user
    EXPECT_EQ(shell_->currentIndex(), 1);
}

// Only the tab shown has its screen made at start; another's is made when first shown, and once.
TEST_F(AppShellTest, ATabsScreenIsMadeWhenTheTabIsFirstShown) {
    // Counts how often each page is built, by tab id, so a page made twice shows as 2.
    QMap<QString, int> made;
    AppModule module;
    module.accessResource = QStringLiteral("module_finance");
    for (const char* id : {"first", "second", "third"}) {
        const QString name = QString::fromLatin1(id);
        // name is captured by value because it ends with each pass of the loop, while the builder
        // runs later.
        module.tabs << AppTab{name, QIcon(), QIcon(), name, [&made, name](QWidget* parent) -> QWidget* {
                                  ++made[name];
                                  return new QLabel(name + QStringLiteral(" page"), parent);
                              }};
    }
    // A page not yet made gives false, the same as a hidden one; the counts in made tell them
    // apart.
    const auto shown = [this](const QString& text) {
        for (const QLabel* label : shell_->findChildren<QLabel*>()) {
            if (label->text() == text) return label->isVisible();
        }
        return false;
    };
    open(test::accessNames({"core", "module_finance"}), {module});
    EXPECT_EQ(made, (QMap<QString, int>{{"first", 1}}));
    EXPECT_TRUE(shown(QStringLiteral("first page")));

    // Opening third before second shows that skipped tabs are not made along the way.
    container_->read(shellTabRequestProvider.notifier())->open(QStringLiteral("third"));
    test::spin(5);
    EXPECT_EQ(made, (QMap<QString, int>{{"first", 1}, {"third", 1}}));
    EXPECT_TRUE(shown(QStringLiteral("third page")));
    EXPECT_FALSE(shown(QStringLiteral("first page")));

    // Going back to first and third must reuse their pages; only second, not shown so far, is
    // built by these clicks.
    QTest::mouseClick(destination(rail(), 0), Qt::LeftButton);
    QTest::mouseClick(destination(rail(), 2), Qt::LeftButton);
    QTest::mouseClick(destination(rail(), 1), Qt::LeftButton);
    EXPECT_EQ(made, (QMap<QString, int>{{"first", 1}, {"second", 1}, {"third", 1}}));
    EXPECT_EQ(shell_->currentIndex(), 1);
}

}  // namespace
}  // namespace tarvesk
