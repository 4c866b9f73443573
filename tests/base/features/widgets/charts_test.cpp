#include "base/features/widgets/day_bars.h"
#include "base/features/widgets/pace_bar.h"
#include "base/features/widgets/progress_ring.h"
#include "base/features/widgets/segmented_control.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace tarvesk {
namespace {

class ChartsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

QImage render(QWidget& widget) { return widget.grab().toImage(); }

// Close to the colour: antialiased edges are not sampled, but the render may blend a channel by one.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// The arc starts at twelve o'clock and runs clockwise: a quarter fills the upper right of the ring only;
// without a ring there is no track either.
TEST_F(ChartsTest, RingFillsClockwiseFromTheTop) {
    const QColor arc(0xC6, 0x28, 0x28);
    ProgressRing ring(nullptr, 40);
    ring.showProgress(0.25, arc, AppIcon::phaseDrying);
    const QColor track = Styling::theme(&ring).scheme().surfaceContainerHighest;
    // Points on the ring's middle circle (radius 40/2 - 1 - 2.5 = 16.5) at 45° of each quadrant.
    const QPoint upperRight(20 + 11, 20 - 11), lowerRight(20 + 11, 20 + 11), lowerLeft(20 - 11, 20 + 11),
        upperLeft(20 - 11, 20 - 11);
    QImage image = render(ring);
    EXPECT_TRUE(near(image.pixelColor(upperRight), arc)) << image.pixelColor(upperRight).name().toStdString();
    for (const QPoint& p : {lowerRight, lowerLeft, upperLeft}) {
        EXPECT_TRUE(near(image.pixelColor(p), track)) << p.x() << "," << p.y();
    }
    ring.showProgress(0.8, arc, AppIcon::phaseDrying);
    image = render(ring);
    for (const QPoint& p : {upperRight, lowerRight, lowerLeft}) EXPECT_TRUE(near(image.pixelColor(p), arc));
    EXPECT_TRUE(near(image.pixelColor(upperLeft), track));

    ring.showIconOnly(QColor(0x75, 0x75, 0x75), AppIcon::power);
    image = render(ring);
    EXPECT_FALSE(ring.hasRing());
    for (const QPoint& p : {upperRight, lowerRight, lowerLeft, upperLeft}) {
        EXPECT_FALSE(near(image.pixelColor(p), track));
        EXPECT_FALSE(near(image.pixelColor(p), arc));
    }
}

// Columns stand from the start side; the tallest count fills the bar height, the others in proportion,
// a zero has no bar; each column carries its own tip.
TEST_F(ChartsTest, DayBarsScaleToTheTallestAndTipEachColumn) {
    DayBars bars;
    bars.setLayoutDirection(Qt::RightToLeft);
    bars.resize(300, DayBars::kHeight);
    bars.setColumns({{.count = 4, .countText = "4", .label = "a", .tip = "first"},
                     {.count = 0, .countText = "", .label = "b", .tip = "second"},
                     {.count = 2, .countText = "2", .label = "c", .tip = "third"}});
    const QImage image = render(bars);
    const QColor primary = Styling::theme(&bars).scheme().primary;

    const QRectF first = bars.barRect(0);
    const QRectF third = bars.barRect(2);
    EXPECT_DOUBLE_EQ(first.height(), DayBars::kBarHeight);
    EXPECT_DOUBLE_EQ(third.height(), DayBars::kBarHeight / 2.0);
    EXPECT_TRUE(bars.barRect(1).isEmpty());
    EXPECT_GT(first.left(), third.left());  // right to left: the first day stands rightmost
    EXPECT_EQ(first.bottom(), third.bottom());

    // Inside each bar the primary colour; above the half-height bar the page shows through.
    EXPECT_EQ(image.pixelColor(first.center().toPoint()), primary);
    EXPECT_EQ(image.pixelColor(third.center().toPoint()), primary);
    EXPECT_NE(image.pixelColor(QPoint(int(third.center().x()), int(first.top()) + 4)), primary);
    const int middle = int(bars.width() / 2);
    EXPECT_NE(image.pixelColor(QPoint(middle, int(first.center().y()))), primary);

    EXPECT_EQ(bars.columnAt(first.center().toPoint()), 0);
    EXPECT_EQ(bars.columnAt(QPoint(middle, 10)), 1);
    EXPECT_EQ(bars.columnAt(third.center().toPoint()), 2);

    bars.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(middle, 10), bars.mapToGlobal(QPoint(middle, 10)));
    QApplication::sendEvent(&bars, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("second"));
    QToolTip::hideText();
}

// The marker stands at the pace share from the start edge, reaching above the bar, over a bar filled
// to the done share.
TEST_F(ChartsTest, PaceMarkerFromTheStartEdge) {
    const QColor fill(0x2E, 0x7D, 0x32);
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        PaceBar bar;
        bar.setLayoutDirection(direction);
        bar.resize(202, PaceBar::kHeight);
        bar.setProgress(0.5, fill, 0.25);
        bar.setMarkerTip("pace");
        const bool rtl = direction == Qt::RightToLeft;
        const int fromStart = 50;  // (202 - 2) x 0.25
        const int x = rtl ? 202 - 2 - fromStart : fromStart;
        EXPECT_EQ(bar.marker()->x(), x);
        EXPECT_EQ(bar.marker()->toolTip(), QStringLiteral("pace"));

        const QImage image = render(bar);
        const QColor ink = Styling::theme(&bar).scheme().onSurface;
        EXPECT_EQ(image.pixelColor(x, 0), ink);  // above the bar
        EXPECT_EQ(image.pixelColor(x + 1, 6), ink);
        const int doneAt = rtl ? 202 - 1 - 80 : 80;  // inside the done half
        EXPECT_EQ(image.pixelColor(doneAt, 6), fill);
        const int restAt = rtl ? 202 - 1 - 160 : 160;
        EXPECT_NE(image.pixelColor(restAt, 6), fill);
        EXPECT_NE(image.pixelColor(doneAt, 0), fill);  // the bar starts 2 pixels down
    }
}

// Segments run from the start side; a click or an arrow key in the reading direction chooses and tells
// of it, setSelected does not; the chosen segment is filled.
TEST_F(ChartsTest, SegmentedControlChoosesAndPaintsTheChoice) {
    SegmentedControl control({"one", "two", "three"});
    control.setLayoutDirection(Qt::RightToLeft);
    control.resize(control.sizeHint());
    control.show();
    QSignalSpy chosen(&control, &SegmentedControl::chosen);
    const QColor fill = Styling::theme(&control).scheme().secondaryContainer;

    EXPECT_GT(control.segmentRect(0).left(), control.segmentRect(2).left());
    const auto filledAt = [&](int index) {
        const QRect segment = control.segmentRect(index);
        return render(control).pixelColor(segment.center().x(), segment.top() + 6) == fill;
    };
    EXPECT_TRUE(filledAt(0));
    EXPECT_FALSE(filledAt(2));

    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(2).center());
    EXPECT_EQ(control.selected(), 2);
    EXPECT_TRUE(filledAt(2));
    EXPECT_FALSE(filledAt(0));
    QTest::keyClick(&control, Qt::Key_Right);  // back, right to left
    EXPECT_EQ(control.selected(), 1);
    control.setSelected(0);
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toInt(), 1);
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(0).center());
    EXPECT_EQ(chosen.size(), 2);  // the chosen segment again tells nothing
}

}  // namespace
}  // namespace tarvesk
