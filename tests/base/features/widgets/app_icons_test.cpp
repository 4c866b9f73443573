/*
 * Compares rendered icons pixel by pixel to check mirroring and tinting, then saves a picture of a
 * range of icons. The mirroring test switches the layout direction of the whole application
 * between renderings, so the fixture puts it back to right to left after each test.
 */
#include "base/features/widgets/app_icons.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

namespace tarvesk {
namespace {

class AppIconsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::RightToLeft); }
};

// Drawn in one colour, the icons differ only in their alpha, which is what nearlySame() compares.
QImage drawn(AppIcon icon) { return AppIcons::pixmap(icon, 48, Qt::black).toImage(); }

// The same picture but for antialiasing, which need not fall alike on both sides of a mirror.
bool nearlySame(const QImage& a, const QImage& b) {
    // The loops run over the size of the first image, so both must have the same size.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Alpha runs from 0 to 255, so a pixel may differ by up to 96; one pixel that differs
            // by 97 is enough to call the pictures different.
            if (std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y).alpha()) > 96) return false;
        }
    }
    return true;
}

TEST_F(AppIconsTest, ArrowsPointToTheReadingDirectionAndOtherShapesStayAsDrawn) {
    struct Case {
        AppIcon icon;
        bool mirrored;
    };
    for (const Case& c :
         {Case{AppIcon::back, true}, Case{AppIcon::chevronBack, true}, Case{AppIcon::chevronForward, true},
          Case{AppIcon::truck, false}, Case{AppIcon::receipt, false}}) {
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        const QImage leftToRight = drawn(c.icon);
        // The direction must be set before each drawing, as the icon is rendered for the direction
        // in force at that time.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const QImage rightToLeft = drawn(c.icon);
        // Each icon is checked both ways. The back arrow must match the flipped picture and not
        // the plain one, the truck the reverse. A symmetric shape would match both and fail one of
        // the checks, so new cases need a shape with distinct sides.
        EXPECT_EQ(nearlySame(rightToLeft, leftToRight.mirrored(true, false)), c.mirrored) << static_cast<int>(c.icon);
        EXPECT_EQ(nearlySame(rightToLeft, leftToRight), !c.mirrored) << static_cast<int>(c.icon);
    }
}

TEST_F(AppIconsTest, TintedKeepsTheShapeInAnotherColour) {
    const QImage red = AppIcons::tinted(AppIcons::icon(AppIcon::warning, Qt::black), 24, Qt::red).toImage();
    const QImage black = AppIcons::pixmap(AppIcon::warning, 24, Qt::black).toImage();
    int inked = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            EXPECT_EQ(red.pixelColor(x, y).alpha(), black.pixelColor(x, y).alpha());
            // Only fully opaque pixels are compared by colour, since rounding can shift the colour
            // of partly transparent edge pixels.
            if (red.pixelColor(x, y).alpha() == 255) {
                ++inked;
                EXPECT_EQ(red.pixelColor(x, y).rgb(), QColor(Qt::red).rgb());
            }
        }
    }
    // Guards against an empty pass: two blank pictures would have equal alpha everywhere and no
    // opaque pixel to check.
    EXPECT_GT(inked, 20);
}

TEST_F(AppIconsTest, Screenshot) {
    test::Page page;
    auto* grid = new QWidget(&page);
    auto* flow = new FlowLayout(grid, 12, 12);
    const QColor ink = SignalColors::of(&page).inkMuted;
    // Walks the enum by number, so the values from dashboard to edit must be consecutive. An icon
    // placed outside that range does not appear in the picture.
    for (int i = static_cast<int>(AppIcon::dashboard); i <= static_cast<int>(AppIcon::edit); ++i) {
        auto* icon = new QLabel(grid);
        icon->setPixmap(AppIcons::pixmap(static_cast<AppIcon>(i), 32, ink, icon->devicePixelRatioF()));
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        flow->addWidget(icon);
    }
    page.box()->addWidget(Styling::label(QStringLiteral(u"أيقونات التطبيق"), TextRole::titleMedium, &page));
    page.box()->addWidget(grid);
    page.box()->addStretch();
    page.showAndSave({360, 260}, QStringLiteral("widgets/app-icons.png"));
}

}  // namespace
}  // namespace tarvesk
