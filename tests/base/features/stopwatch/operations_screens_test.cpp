// Renders the operations tab, the conflicts review and the session details as a user sees them and
// checks that no text is cut. With TARVESK_SCREENS_DIR set, the pictures are written there as PNG files.
#include "base/core/theme/app_fonts.h"
#include "base/features/shell/app_shell.h"
#include "base/features/stopwatch/conflicts_screen.h"
#include "base/features/stopwatch/session_dialogs.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"

#include <QFontInfo>

namespace tarvesk {
namespace {

using test::clippedTexts;
using test::saveScreen;

// The demo plant at 09:00: the first cooker boiling past its alert, the second drying inside its usual
// window, the third idle, and yesterday's overlapping pair on the third waiting for review.
class OperationsScreens : public test::StopwatchFixture {
protected:
    // Taking the present as 09:00, the first cooker has been boiling since 08:42. The second
    // boiled for 24 minutes with 4 paused, a net of 20, and has been drying for 22.
    void SetUp() override {
        open({"core", "dashboard", "operations", "review"});
        world_->addMachine("m2", "C2", QStringLiteral(u"كوكر 2"), 2);
        world_->addMachine("m3", "C3", QStringLiteral(u"كوكر 3"), 3);
        world_->addTarget("m2", "normal", "drying", 40, 60);
        addSession("boil", "m1", -28, {}, "normal", "none", {}, "u2");
        addPhase("boil-l", "boil", "loading", -28, -18);
        addPhase("boil-b", "boil", "boiling", -18);
        addSession("dry", "m2", -72);
        addPhase("dry-l", "dry", "loading", -72, -62);
        addPhase("dry-b", "dry", "boiling", -62, -38);
        addPause("dry-z", "dry-b", -50, -46, "power_cut");
        addPhase("dry-p", "dry", "pressurizing", -38, -22);
        addPhase("dry-d", "dry", "drying", -22);
        // A day is 24 * 60 = 1440 minutes, so kept ran from 08:30 to 10:00 yesterday and late from
        // 08:45 to 10:15, an overlap of 75 minutes. Both have ended, which leaves the third cooker
        // idle, and only late carries the flag.
        addSession("kept", "m3", -24 * 60 - 30, -24 * 60 + 60);
        addSession("late", "m3", -24 * 60 - 15, -24 * 60 + 75, "normal", "flagged", "kept", "u2");
    }

    // The caller owns the shell and must hold it while using its widgets. As a local of the test
    // it is destroyed before the fixture's world_, whose container it uses.
    std::unique_ptr<AppShell> shellOnOperations(int width, int height) {
        auto shell = std::make_unique<AppShell>(world_->container());
        world_->container().read(shellTabRequestProvider.notifier())->open("operations");
        shell->resize(width, height);
        shell->show();
        return shell;
    }
    // Sessions, targets and conflicts may arrive at different moments, so a picture taken too
    // early would lack some of them. An idle card is ready with its start button, a running one
    // with its reading; the target window can come only from m2, the one machine given a target
    // here.
    bool cardsReady(QWidget* root) {
        const auto cards = root->findChildren<CookerCard*>();
        if (cards.size() != 3) return false;
        for (CookerCard* c : cards) {
            if (!c->findChild<QAbstractButton*>("StartButton") && !c->findChild<QWidget*>("Reading")) return false;
        }
        auto* strip = root->findChild<QWidget*>("FlaggedStrip");
        return strip && strip->isVisible() && root->findChild<QWidget*>("TargetWindow");
    }
};

TEST_F(OperationsScreens, WideOperationsTab) {
    const auto shell = shellOnOperations(1280, 900);
    ASSERT_TRUE(test::spinUntil([&] { return cardsReady(shell.get()); }));
    test::spin(300);
    EXPECT_EQ(clippedTexts(shell.get()), QStringList());
    EXPECT_EQ(shell->findChild<QLabel*>("MachinesHeading")->text(), QStringLiteral(u"الماكينات  (2 شغالة)"));
    EXPECT_EQ(shell->findChild<QLabel*>("FlaggedStripText")->text(),
              QStringLiteral(u"تشغيلات متعارضة تنتظر المراجعة: 1"));
    // The reading in the figures family, whose digits all have one width.
    EXPECT_EQ(QFontInfo(shell->findChild<QLabel*>("Reading")->font()).family(), AppFonts::figuresFamily);
    saveScreen(shell.get(), "operations-wide.png");
}

TEST_F(OperationsScreens, NarrowOperationsTab) {
    const auto shell = shellOnOperations(420, 1500);
    ASSERT_TRUE(test::spinUntil([&] { return cardsReady(shell.get()); }));
    test::spin(300);
    EXPECT_EQ(clippedTexts(shell.get()), QStringList());
    // More than 360 of the 420 pixels means one card per row; two side by side could have at most
    // 210 each.
    for (CookerCard* c : shell->findChildren<CookerCard*>()) EXPECT_GT(c->width(), 360);
    saveScreen(shell.get(), "operations-narrow.png");
}

TEST_F(OperationsScreens, ConflictsReview) {
    host_ = std::make_unique<test::ScreenHost>(world_->container());
    host_->showPage([&](QWidget* parent) { return new ConflictsScreen(world_->container(), parent); });
    host_->resize(900, 700);
    host_->show();
    // The card must be visible before the swap button is looked up, since the lookup is
    // dereferenced at once. The && keeps that order.
    ASSERT_TRUE(test::spinUntil([&] {
        auto* card = host_->findChild<QWidget*>("ConflictCard");
        return card && card->isVisible() && host_->findChild<QAbstractButton*>("SwapButton")->isEnabled();
    }));
    test::spin(200);
    EXPECT_EQ(clippedTexts(host_.get()), QStringList());
    saveScreen(host_.get(), "conflicts.png");
}

TEST_F(OperationsScreens, SessionDetails) {
    showStopwatch();
    // showStopwatch comes first because it provides host_, the parent of the dialog.
    showSessionDetails(host_.get(), world_->container(), "dry");
    QDialog* dialog = waitForDialog("SessionDetails");
    ASSERT_TRUE(dialog);
    // The dialog can appear before its phases have been read. Session dry has four of them,
    // loading, boiling, pressurizing and drying, and its pause adds no row to the count.
    ASSERT_TRUE(test::spinUntil([&] { return dialog->findChildren<QWidget*>("PhaseRow").size() == 4; }));
    test::spin(200);
    EXPECT_EQ(clippedTexts(dialog), QStringList());
    saveScreen(dialog, "session-details.png");
}

}  // namespace
}  // namespace tarvesk
