/*
 * Checks where an AppBar places its title and back button in a right-to-left layout, and that the
 * button pops the page it stands on. pageWithBar() builds the pages, a PageStack holds them, and
 * the bar finds its stack through PageStack::of. A second test saves a picture of a bar with an
 * extra action.
 */
#include "base/features/widgets/app_bar.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/page_stack.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

class AppBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// The page is made without a parent and is meant to be handed to a PageStack. The stretch below
// the bar takes the spare height, so the bar keeps its own. Callers that need the bar pass a
// pointer to receive it; null is allowed.
QWidget* pageWithBar(const QString& title, bool back, AppBar** bar = nullptr) {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* made = new AppBar(title, page);
    if (back) made->showBackButton();
    column->addWidget(made);
    column->addStretch();
    if (bar != nullptr) *bar = made;
    return page;
}

TEST_F(AppBarTest, TheTitleAndTheBackButtonStandAtTheStartAndBackPopsThePushedPage) {
    AppBar* rootBar = nullptr;
    PageStack stack(pageWithBar(QStringLiteral(u"التوريد"), false, &rootBar));
    stack.resize(600, 400);
    stack.show();
    AppBar* pushedBar = nullptr;
    stack.push(pageWithBar(QStringLiteral(u"العملاء والخطط"), true, &pushedBar));
    test::spin();
    ASSERT_EQ(stack.depth(), 2);
    EXPECT_EQ(PageStack::of(pushedBar), &stack);

    auto* back = test::child<QToolButton>(pushedBar, QStringLiteral("BackButton"));
    auto* title = test::child<QLabel>(pushedBar, QStringLiteral("AppBarTitle"));
    EXPECT_GT(back->geometry().left(), title->geometry().right()) << "right to left: back, then the title";
    // A second check that does not depend on the button: the title's centre lies in the right
    // half, beyond x = 300 for a bar 600 pixels wide.
    EXPECT_GT(title->geometry().center().x(), pushedBar->width() / 2);

    QTest::mouseClick(back, Qt::LeftButton);
    test::spin();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentIndex(), 0);
    // Popping with one page left changes nothing: the depth stays 1 instead of falling to 0.
    stack.pop();
    EXPECT_EQ(stack.depth(), 1) << "the root page stays";
}

TEST_F(AppBarTest, Screenshot) {
    test::Page page;
    page.box()->setContentsMargins(0, 0, 0, 0);
    auto* bar = new AppBar(QStringLiteral(u"الماكينات والأزمنة المستهدفة"), &page);
    bar->showBackButton();
    auto* refresh = new QToolButton(bar);
    refresh->setProperty("variant", QStringLiteral("icon"));
    // The icon takes its colour when it is created, so the colour is read from the bar first.
    refresh->setIcon(AppIcons::icon(AppIcon::refresh, SignalColors::of(bar).inkMuted));
    refresh->setIconSize(QSize(24, 24));
    refresh->setToolTip(QStringLiteral(u"تحديث"));
    bar->addAction(refresh);
    page.box()->addWidget(bar);
    page.box()->addStretch();
    page.showAndSave({480, 140}, QStringLiteral("widgets/app-bar.png"));
}

}  // namespace
}  // namespace tarvesk
