/*
 * Renders the mark off screen under the dark and the light palette and compares single pixels with
 * the expected colours.
 */
#include "base/features/shell/tarvesk_mark.h"

#include "base/core/theme/signal_colors.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tarvesk {
namespace {

TEST(TarveskMark, PaintsTheBuildingInTheThemesColours) {
    const struct {
        SignalColors colors;
        QRgb square;
        QRgb building;
    } cases[] = {
        {SignalColors::dark(), 0x8CBCEA, 0x0A0F15},
        {SignalColors::light(), 0x1F4E79, 0xEEF2F6},
    };
    for (const auto& c : cases) {
        QWidget holder;
        // The colours go on the parent, so the mark has to pick them up from there.
        c.colors.installOn(&holder);
        TarveskMark mark(100, &holder);
        // At 100 by 100 the sample points read as percentages of the mark. The transparent fill
        // matters for the corner check, which expects an untouched pixel.
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
        // The mask drops the alpha byte, which the table leaves out: an opaque 0xFF8CBCEA compares
        // as 0x8CBCEA.
        EXPECT_EQ(image.pixel(50, 90) & 0xFFFFFF, c.square);              // below the building
        EXPECT_EQ(image.pixel(70, 70) & 0xFFFFFF, c.building);            // a wall
        EXPECT_EQ(image.pixel(30, 30) & 0xFFFFFF, c.building);            // the chimney
        EXPECT_EQ(image.pixel(50, 70) & 0xFFFFFF, c.square);              // the door
        EXPECT_EQ(image.pixel(1, 1) >> 24, 0u);                           // outside the rounded corner
    }
    EXPECT_EQ(TarveskMark(44).accessibleName(), QStringLiteral("Tarvesk"));
}

}  // namespace
}  // namespace tarvesk
