/*
 * Checks that registering the application's fonts makes both families known to Qt and that the
 * figures family has a fixed pitch.
 */
#include "base/core/theme/app_fonts.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QStringList>

namespace tarvesk {
namespace {

TEST(AppFonts, RegistersTheTextAndFigureFamiliesFromResources) {
    // Stops here on failure, since the family checks depend on it.
    ASSERT_TRUE(AppFonts::registerAll());
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(AppFonts::textFamily)) << families.join(u',').toStdString();
    EXPECT_TRUE(families.contains(AppFonts::figuresFamily));
    EXPECT_TRUE(QFontDatabase::isFixedPitch(AppFonts::figuresFamily));
}

}  // namespace
}  // namespace tarvesk
