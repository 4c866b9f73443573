/*
 * Checks a handler attached to an ordinary push button that tells a held press from a tap. Each
 * test sends press, move, release or context menu events to the chip, lets the hold time pass
 * where needed, and compares the fixture's long press count with the button's own clicked signal.
 * The two must exclude each other: one gesture gives a click or a long press, not both.
 */
#include "base/features/widgets/long_press.h"

#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk {
namespace {

class LongPressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        chip_ = std::make_unique<QPushButton>(QStringLiteral(u"سيارة 12"));
        chip_->setProperty("variant", QStringLiteral("chip"));
        chip_->resize(140, 40);
        chip_->show();
        // The callback writes into the fixture, which gtest builds anew for each test, so the
        // count starts at zero every time.
        LongPress::attach(chip_.get(), [this](QPoint at) {
            ++longPresses_;
            lastPoint_ = at;
        });
    }

    void move(const QPoint& to) {
        // A move has no button that caused it, hence NoButton; the held left button goes in the
        // button state, which makes the event read as a drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(to), chip_->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                          {});
        QCoreApplication::sendEvent(chip_.get(), &event);
    }

    std::unique_ptr<QPushButton> chip_;
    int longPresses_ = 0;
    QPoint lastPoint_;
};

TEST_F(LongPressTest, AShortTapClicksAndAHeldPressRunsTheLongPressInstead) {
    QSignalSpy clicks(chip_.get(), &QPushButton::clicked);
    QTest::mouseClick(chip_.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(longPresses_, 0);

    QTest::mousePress(chip_.get(), Qt::LeftButton, {}, QPoint(30, 18));
    // Waits 150 past the hold time, so a slow timer does not fail the test. The button is still
    // down here: the long press must run during the hold, not on release.
    test::spin(LongPress::holdTime.count() + 150);
    EXPECT_EQ(longPresses_, 1);
    EXPECT_EQ(lastPoint_, QPoint(30, 18));
    move(QPoint(31, 18));
    // A release inside a pressed button would normally click it. The count has to stay at 1 from
    // the first tap, even after a one pixel wobble.
    QTest::mouseRelease(chip_.get(), Qt::LeftButton, {}, QPoint(31, 18));
    EXPECT_EQ(clicks.count(), 1) << "a long press is not a tap as well";
    // Keeping the release from clicking must not leave the button stuck in its pressed look.
    EXPECT_FALSE(chip_->isDown());

    QTest::mouseClick(chip_.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 2) << "the next tap is an ordinary one";
}

TEST_F(LongPressTest, MovingAwayWhileHoldingCancelsIt) {
    QTest::mousePress(chip_.get(), Qt::LeftButton, {}, QPoint(20, 20));
    // From x = 20 to x = 60 is 40 pixels, still inside the 140 wide chip, so it is the distance
    // that cancels and not leaving the widget.
    move(QPoint(60, 20));
    test::spin(LongPress::holdTime.count() + 150);
    QTest::mouseRelease(chip_.get(), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(longPresses_, 0);
}

TEST_F(LongPressTest, ASecondaryClickRunsItAtOnceButNotOnADisabledWidget) {
    QSignalSpy clicks(chip_.get(), &QPushButton::clicked);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(12, 8), chip_->mapToGlobal(QPoint(12, 8)));
    // sendEvent delivers before it returns, so the count can be checked at once, without waiting
    // for the hold time.
    QCoreApplication::sendEvent(chip_.get(), &menu);
    EXPECT_EQ(longPresses_, 1);
    EXPECT_EQ(lastPoint_, QPoint(12, 8));
    EXPECT_EQ(clicks.count(), 0);

    chip_->setEnabled(false);
    QCoreApplication::sendEvent(chip_.get(), &menu);
    QTest::mousePress(chip_.get(), Qt::LeftButton, {}, QPoint(20, 20));
    test::spin(LongPress::holdTime.count() + 150);
    // Neither the context menu event nor a full hold adds to the 1 from before the chip was
    // disabled.
    EXPECT_EQ(longPresses_, 1);
}

TEST_F(LongPressTest, Screenshot) {
    test::Page page;
    QBoxLayout* column = page.box();
    column->setSpacing(6);
    auto* hint = Styling::label(QStringLiteral(u"اضغط على العربية لتغيير حالتها · اضغط مطولاً للتفاصيل"),
                                TextRole::bodySmall, &page);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* chip = Styling::button(QStringLiteral(u"سيارة 12 · تم التحميل"), QStringLiteral("chip"), &page);
    column->addWidget(chip, 0, Qt::AlignRight);
    auto* answer = Styling::label(QString(), TextRole::bodyMedium, &page);
    column->addWidget(answer);
    column->addStretch();
    LongPress::attach(chip, [answer](QPoint) { answer->setText(QStringLiteral(u"ضغط مطوّل: تفاصيل العربية")); });
    // Shown before the press, so that the chip has its laid out size when its centre is taken.
    page.show();
    QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
    test::spin(LongPress::holdTime.count() + 150);
    QTest::mouseRelease(chip, Qt::LeftButton, {}, chip->rect().center());
    EXPECT_EQ(answer->text(), QStringLiteral(u"ضغط مطوّل: تفاصيل العربية"));
    page.showAndSave({360, 160}, QStringLiteral("widgets/long-press.png"));
}

}  // namespace
}  // namespace tarvesk
