/*
 * Checks that both ways from the app bar to the account screen work and lead back. A page with an
 * app bar is put at the bottom of a PageStack, the actions are clicked in turn, and each click has
 * to push an AccountScreen whose back button uncovers the same page again.
 */
#include "base/features/shell/shell_bar_actions.h"

#include "base/core/state/provider.h"
#include "base/features/account/account_screen.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/sync/sync_indicator.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/page_stack.h"
#include "base/providers/sync/sync_info_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

TEST(ShellBarActions, TheChipAndTheAccountButtonOpenTheSameAccountScreenAndBackReturns) {
    test::useAppTheme();
    SyncInfo connected;
    connected.connected = true;
    ProviderContainer container({syncInfoProvider.overrideWithValue(connected)});
    auto* screen = new QWidget();
    PageStack stack(screen);
    // shellBarActions receives only the bar, not the container, so the container is attached to
    // the stack around it before the actions are made.
    ContainerAnchor::attach(&stack, container);
    auto* column = new QVBoxLayout(screen);
    auto* bar = new AppBar(QStringLiteral("screen"), screen);
    const QList<QWidget*> actions = shellBarActions(bar);
    bar->addActions(actions);
    column->addWidget(bar);
    stack.resize(900, 600);
    stack.show();
    test::spin(5);

    ASSERT_EQ(actions.size(), 2);
    auto* indicator = qobject_cast<SyncIndicator*>(actions[0]);
    ASSERT_NE(indicator, nullptr);
    // A widget without a limit reports Qt's huge default maximum, so this also fails when no cap
    // is set at all.
    EXPECT_LE(indicator->maximumWidth(), 260);
    auto* account = qobject_cast<QToolButton*>(actions[1]);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->toolTip(), QStringLiteral(u"الحساب والإعدادات"));

    // Expects a depth of 1 on entry: the tap makes it 2, the back button 1 again, which leaves the
    // stack ready for the second call.
    const auto openedBy = [&](const std::function<void()>& tap) {
        tap();
        EXPECT_EQ(stack.depth(), 2);
        auto* page = qobject_cast<AccountScreen*>(stack.currentWidget());
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(test::child<QToolButton>(page, QStringLiteral("BackButton")), Qt::LeftButton);
        EXPECT_EQ(stack.depth(), 1);
        EXPECT_EQ(stack.currentWidget(), screen);
    };
    // The click goes to the inner widget of that name, not to the indicator around it.
    openedBy(
        [&] { QTest::mouseClick(test::child<QWidget>(indicator, QStringLiteral("SyncIndicator")), Qt::LeftButton); });
    openedBy([&] { QTest::mouseClick(account, Qt::LeftButton); });
}

}  // namespace
}  // namespace tarvesk
