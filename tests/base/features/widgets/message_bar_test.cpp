/*
 * Checks how a message bar reports its end: by its action, by running out, by being replaced or by
 * being hidden. The host shows one bar at a time, and a helper counts the two possible outcomes
 * for the bar it opened. Whatever the way, exactly one of them must be reported, and only once.
 */
#include "base/features/widgets/message_bar_host.h"

#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// A bar with an undo action, counting how it ended.
struct UndoBar {
    int undone = 0;
    int closedWithout = 0;

    void showOn(MessageBarHost& host, std::chrono::milliseconds duration) {
        const MessageAction undo{QStringLiteral(u"تراجع"), [this] { ++undone; }};
        host.show(MessageContent{QStringLiteral(u"تم الحذف"), false, undo, duration});
        // Connected after show(), since only then is current() the new bar. The lambdas hold this
        // object's address, so it must outlive the bar.
        QObject::connect(host.current(), &MessageBar::closedWithoutAction, [this] { ++closedWithout; });
    }
};

class MessageBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        screen_ = std::make_unique<QWidget>();
        screen_->resize(600, 400);
        screen_->show();
        host_ = new MessageBarHost(screen_.get());
    }

    std::unique_ptr<QWidget> screen_;
    MessageBarHost* host_ = nullptr;
};

TEST_F(MessageBarTest, PressingTheActionIsNotAClosingWithoutIt) {
    UndoBar bar;
    bar.showOn(*host_, 8000ms);
    QTest::mouseClick(host_->current()->findChild<QPushButton*>(QStringLiteral("MessageBarAction")), Qt::LeftButton);
    test::spin(20);
    EXPECT_EQ(bar.undone, 1);
    EXPECT_EQ(bar.closedWithout, 0);
    EXPECT_EQ(host_->current(), nullptr);
}

TEST_F(MessageBarTest, RunningOutReplacedOrHiddenClosesWithoutTheActionOnce) {
    UndoBar timedOut;
    timedOut.showOn(*host_, 30ms);
    ASSERT_TRUE(test::spinUntil([&] { return timedOut.closedWithout > 0; }));

    UndoBar replaced;
    // 8000 ms is far longer than the test runs, so this bar can end only by being replaced, and
    // the next one only by being hidden.
    replaced.showOn(*host_, 8000ms);
    host_->showMessage(QStringLiteral(u"رسالة أخرى"));

    UndoBar hidden;
    hidden.showOn(*host_, 8000ms);
    host_->hideCurrent();
    // The second call finds the bar already hidden and must not report another close.
    host_->hideCurrent();
    // Leaves time for a late second report to arrive before the counts are compared.
    test::spin(60);

    for (const UndoBar* bar : {&timedOut, &replaced, &hidden}) {
        EXPECT_EQ(bar->closedWithout, 1);
        EXPECT_EQ(bar->undone, 0);
    }
}

}  // namespace
}  // namespace tarvesk
