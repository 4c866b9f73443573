/*
 * Pins down how a set of signal colors is chosen, found and blended, and how a theme takes over
 * its values. A lookup starts at a given QObject and climbs to its parents until it meets an
 * installed set, so the tests install sets at two levels of a small object tree. The last test
 * ties the two kinds of object together by comparing each theme's scheme, palette and text styles
 * with the theme's own colors.
 */
#include "base/core/theme/signal_colors.h"

#include "base/core/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QObject>

namespace tarvesk {
namespace {

TEST(SignalColors, TextOnABackgroundTakesTheBetterContrast) {
    const struct {
        QRgb background;
        QRgb text;
    } cases[] = {
        {0xFFFFFF, 0x0F1A24}, {0x000000, 0xFFFFFF},
        {0xC4262E, 0xFFFFFF}, {0xD83A3F, 0x0F1A24},  // 4.60 with black just beats 4.57 with white
        {0x9E9E9E, 0x0F1A24},
    };
    for (const auto& c : cases) {
        // rgb() returns the color with full alpha in the top byte; the mask drops it so that the
        // table can use plain 0xRRGGBB values.
        EXPECT_EQ(SignalColors::onColor(QColor::fromRgb(c.background)).rgb() & 0xFFFFFF, c.text)
            << std::hex << c.background;
    }
}

TEST(SignalColors, OfFindsTheNearestInstalledSetAndFallsBackToDark) {
    QObject root;
    QObject child(&root);
    EXPECT_EQ(SignalColors::of(&child).success.color, QColor(0x3E, 0xCF, 0x8E));

    SignalColors::light().installOn(&root);
    EXPECT_EQ(SignalColors::of(&child), SignalColors::light());
    SignalColors::dark().installOn(&child);
    EXPECT_EQ(SignalColors::of(&child), SignalColors::dark());
    EXPECT_EQ(SignalColors::of(&root), SignalColors::light());
}

TEST(SignalColors, LerpRunsFromOneSetToTheOtherAndIgnoresOtherKinds) {
    const SignalColors light = SignalColors::light();
    const SignalColors dark = SignalColors::dark();
    EXPECT_EQ(light.lerp(dark, 0), light);
    EXPECT_EQ(light.lerp(dark, 1), dark);
    const SignalColors half = light.lerp(dark, 0.5);
    // Halves round up: 0xD8 + 0xC7 is 415, and 207.5 becomes 208, which is 0xD0.
    EXPECT_EQ(half.danger.fill, QColor(0xD0, 0x38, 0x3D));  // (D8+C7)/2, (3A+35)/2, (3F+3B)/2
    EXPECT_EQ(half.page, QColor(0x7C, 0x81, 0x86));
    EXPECT_EQ(light.lerp(QVariant::fromValue(dark), 1), dark);
    // A variant holding some other type leaves the set as it was, even at the far end.
    EXPECT_EQ(light.lerp(QVariant(QStringLiteral("not a set")), 1), light);
}

TEST(AppTheme, BuildsEachSchemeFromItsOwnSet) {
    const AppTheme light = AppTheme::light();
    const AppTheme dark = AppTheme::dark();
    EXPECT_EQ(light.scheme().primary, QColor(0x1F, 0x4E, 0x79));
    EXPECT_EQ(dark.scheme().primary, QColor(0x5B, 0x9B, 0xD9));
    EXPECT_EQ(dark.scheme().error, dark.colors().danger.color);
    EXPECT_EQ(light.scheme().scrim, QColor(0x0F, 0x1A, 0x24, 0x7A));
    EXPECT_EQ(light.palette().color(QPalette::Window), light.colors().page);
    EXPECT_EQ(dark.textStyle(TextRole::bodySmall).color, dark.colors().inkMuted);
    EXPECT_EQ(light.textStyle(TextRole::displayLarge).pixelSize, 56);
    EXPECT_EQ(light.figuresStyle().weight, 500);
}

}  // namespace
}  // namespace tarvesk
