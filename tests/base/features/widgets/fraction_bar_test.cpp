#include "base/features/widgets/fraction_bar.h"

#include "base/core/theme/signal_colors.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <optional>

namespace tarvesk {
namespace {

class FractionBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// Along the middle line of the bar, at a share of its width from the start edge.
QColor at(FractionBar& bar, double fromStart) {
    const QImage image = bar.grab().toImage();
    const int offset = static_cast<int>(fromStart * image.width());
    const bool rtl = bar.layoutDirection() == Qt::RightToLeft;
    return image.pixelColor(rtl ? image.width() - 1 - offset : offset, image.height() / 2);
}

// Filled from the start edge in both reading directions, in the given colour on the track; out-of-range
// fractions are held to the ends, and a later fraction repaints the same bar.
TEST_F(FractionBarTest, FillsFromTheStartEdgeInBothDirections) {
    const QColor fill(0x1B, 0x5E, 0x20);
    struct Case {
        double fraction;
        double filledAt;  // a point inside the fill, as a share from the start
        std::optional<double> trackAt;
    };
    const QList<Case> cases = {
        {0.4, 0.2, 0.7},
        {1.7, 0.9, std::nullopt},  // held to a full bar
        {-0.5, 0.0, 0.1},          // held to an empty one: the start is track as well
    };
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        for (const Case& c : cases) {
            FractionBar bar(c.fraction, fill);
            bar.setLayoutDirection(direction);
            bar.setFixedHeight(12);
            bar.resize(200, 12);
            const QColor track = SignalColors::of(&bar).track;
            EXPECT_DOUBLE_EQ(bar.fraction(), std::clamp(c.fraction, 0.0, 1.0));
            if (c.fraction > 0) {
                EXPECT_EQ(at(bar, c.filledAt), fill) << c.fraction << " " << direction;
            }
            if (c.trackAt) {
                EXPECT_EQ(at(bar, *c.trackAt), track) << c.fraction << " " << direction;
            }
        }
        FractionBar bar(0.1, fill);
        bar.setLayoutDirection(direction);
        bar.resize(200, 8);
        const QColor other(0xB7, 0x1C, 0x1C);
        bar.setFraction(0.8, other);
        EXPECT_EQ(at(bar, 0.6), other) << direction;
        EXPECT_EQ(at(bar, 0.95), SignalColors::of(&bar).track) << direction;
    }
}

}  // namespace
}  // namespace tarvesk
