// Every page the operations tab pushes, and the account page the shell's bar pushes over it, shows its
// back button, and Escape returns to the tab.
#include "base/features/shell/shell_bar_actions.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"

#include <functional>

namespace tarvesk {
namespace {

// Pushes four pages one at a time onto the shell's page stack, starting from the stopwatch tab,
// and leaves each through a shared helper. A case begins and ends with the tab alone at depth 1,
// so the order of steps is push, wait for depth 2, check the page's name, go back, wait for depth
// 1. The table runs at two window widths.
class PagesWayBackTest : public test::StopwatchFixture {};

TEST_F(PagesWayBackTest, EachPushedPageShowsItsBackButtonAndEscapeLeadsBack) {
    const struct {
        QString page;
        std::function<void(StopwatchScreen*)> push;
    } cases[] = {
        {QStringLiteral("ConflictsScreen"), [](StopwatchScreen* s) { click(button(s, "ReviewAction")); }},
        {QStringLiteral("AlarmSetupScreen"), [](StopwatchScreen* s) { click(button(s, "AlarmAction")); }},
        {QStringLiteral("DailySheetScreen"), [](StopwatchScreen* s) { click(button(s, "DailySheetAction")); }},
        {QStringLiteral("AccountScreen"), [](StopwatchScreen* s) { openAccountScreen(s); }},
    };
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        StopwatchScreen* screen = showStopwatch(size.width(), size.height());
        ASSERT_TRUE(test::spinUntil([&] { return button(screen, "DailySheetAction") != nullptr; }));
        for (const auto& c : cases) {
            // Eight rounds share these checks, so a failure names its own, such as "AccountScreen
            // at 1280".
            const std::string what = c.page.toStdString() + " at " + std::to_string(size.width());
            c.push(screen);
            ASSERT_TRUE(test::spinUntil([&] { return host_->pages()->depth() == 2; })) << what;
            EXPECT_EQ(host_->pages()->currentWidget()->objectName(), c.page) << what;
            test::spin(20);
            test::expectWayBack(host_->pages(), c.page);
            // A page left on the stack would meet the next case's wait for depth 2 at once.
            ASSERT_TRUE(test::spinUntil([&] { return host_->pages()->depth() == 1; })) << what;
        }
    }
}

}  // namespace
}  // namespace tarvesk
