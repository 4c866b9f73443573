/*
 * Checks a label that draws its text smaller when its width is too small, instead of cutting it.
 * The tests measure the text at its full size, give the label more or less room, and compare the
 * reported scale with the ink found in a grabbed picture. The scale alone would not show a cut
 * digit, so the picture is checked as well.
 */
#include "base/features/widgets/shrink_to_fit_label.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

class ShrinkToFitLabelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// The columns that hold ink: the first and the last one.
std::pair<int, int> inkColumns(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    // The corner pixel stands for the background, so the text must not reach it.
    const QColor background = image.pixelColor(0, 0);
    // With no ink the result is {width, -1}; last - first is then negative and fails the width
    // check below instead of passing by chance.
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
                // One inked pixel settles the column, so the rest of it need not be read.
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(ShrinkToFitLabelTest, TheTextKeepsItsSizeWhenItFitsAndShrinksWholeWhenItDoesNot) {
    ShrinkToFitLabel label(QStringLiteral("01:02:05"), TextRole::displayLarge);
    // The themed font is applied on polishing; measuring before it could take the width of another
    // font.
    label.ensurePolished();
    ASSERT_EQ(label.font().pixelSize(), 56);
    ASSERT_EQ(label.font().family(), AppFonts::figuresFamily);
    label.setLayoutDirection(Qt::LeftToRight);
    const int natural = QFontMetrics(label.font()).horizontalAdvance(label.text());
    struct Case {
        int width;
        double scale;
    };
    // Twice the room still expects 1.0, so the text is never enlarged. Half the room expects 0.5;
    // the tolerance covers the integer division, as a width of 201 halves to 100 and gives 0.498.
    for (const Case& c : {Case{natural * 2, 1.0}, Case{natural, 1.0}, Case{natural / 2, 0.5}}) {
        label.resize(c.width, 80);
        label.show();
        EXPECT_NEAR(label.scale(), c.scale, 0.02) << "width " << c.width;
        const auto [first, last] = inkColumns(label);
        EXPECT_GE(first, 0);
        EXPECT_LT(last, c.width) << "nothing is cut at the edges";
        // Ink is a little narrower than the advance, which includes the space beside the glyphs.
        // For a natural width of 200 at scale 0.5, a span between 76 and 124 passes.
        EXPECT_NEAR(last - first, natural * c.scale, natural * 0.12) << "the whole reading is drawn";
    }
}

TEST_F(ShrinkToFitLabelTest, ALayoutMayGiveItLessThanItsNaturalWidth) {
    QWidget card;
    auto* row = new QHBoxLayout(&card);
    auto* label = new ShrinkToFitLabel(QStringLiteral("123:45:06"), TextRole::displayLarge, &card);
    row->addWidget(label);
    card.resize(150, 100);
    card.show();
    // Lets the layout settle before the label's width and scale are read.
    test::spin();
    EXPECT_LE(label->width(), 150);
    EXPECT_LT(label->scale(), 1.0);
    EXPECT_EQ(test::clippedTexts(&card), QStringList());
}

TEST_F(ShrinkToFitLabelTest, Screenshot) {
    const SignalColors colors = SignalColors::of(nullptr);
    test::Page page(QBoxLayout::LeftToRight);  // mirrored right to left, as a row
    QBoxLayout* row = page.box();
    struct Sample {
        QString machine;
        QString reading;
        int width;
        QColor color;
    };
    // The same text role in cards of 300, 170 and 120 pixels, so the picture shows the readings
    // with less and less room.
    for (const Sample& s : {Sample{QStringLiteral(u"كوكر 1 · تجفيف"), QStringLiteral("00:42:17"), 300, colors.drying},
                            Sample{QStringLiteral(u"كوكر 2 · تحميص"), QStringLiteral("01:05:09"), 170, colors.roasting},
                            Sample{QStringLiteral(u"كوكر 3"), QStringLiteral("112:00:41"), 120, colors.danger.color}}) {
        auto* card = new Card(&page);
        card->setFixedWidth(s.width);
        card->body()->addWidget(Styling::label(s.machine, TextRole::titleSmall, card));
        auto* reading = new ShrinkToFitLabel(s.reading, TextRole::displayLarge, card);
        reading->setLayoutDirection(Qt::LeftToRight);
        reading->setTextColor(s.color);
        card->body()->addWidget(reading);
        row->addWidget(card, 0, Qt::AlignTop);
    }
    row->addStretch();
    page.showAndSave({660, 170}, QStringLiteral("widgets/shrink-to-fit-label.png"));
}

}  // namespace
}  // namespace tarvesk
