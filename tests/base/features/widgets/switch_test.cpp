/*
 * Checks the switch alone and inside its row. The switch is judged by pixels taken from both
 * halves of its track, in both layout directions, once its slide has ended. The row is judged by
 * its checked state and by the userToggled signal, which must follow taps and keys but not values
 * set from code. The theme is shared by the whole suite, so a test that changes it has to put it
 * back.
 */
#include "base/features/widgets/switch_button.h"
#include "base/features/widgets/switch_row.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

class SwitchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// The colour at the middle of the start or the end half of the track, as a user reads the row.
QColor trackSide(SwitchButton& button, bool endSide) {
    const QImage image = button.grab().toImage();
    const int centre = image.width() / 2;
    // Right to left the end half is on the left; left to right it is the start half. Comparing the
    // two flags covers all four cases: left to right with endSide false gives false == false, so
    // the left.
    const bool left = (button.layoutDirection() == Qt::RightToLeft) == endSide;
    // Ten pixels from the centre at mid height falls well into one half, away from the rounded
    // ends.
    return image.pixelColor(left ? centre - 10 : centre + 10, image.height() / 2);
}

TEST_F(SwitchTest, TheThumbStandsAtTheStartWhenOffAndSlidesToTheEndWhenOn) {
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        SwitchButton button;
        button.setLayoutDirection(direction);
        button.show();
        // An off thumb is drawn in the border colour, so finding that colour at the start side
        // shows where the thumb stands.
        const QColor thumbOff = SignalColors::of(&button).border;
        EXPECT_EQ(trackSide(button, false), thumbOff) << "off: thumb at the start side";

        QTest::mouseClick(&button, Qt::LeftButton);
        // The thumb slides over some time; a pixel read before position 1.0 could catch it
        // halfway.
        ASSERT_TRUE(test::spinUntil([&] { return button.thumbPosition() == 1.0; }));
        EXPECT_TRUE(button.isChecked());
        EXPECT_EQ(trackSide(button, true), button.palette().color(QPalette::HighlightedText)) << "on: thumb at the end";
        // With the thumb gone to the end, the start half shows the bare track.
        EXPECT_EQ(trackSide(button, false), button.palette().color(QPalette::Highlight)) << "on: primary track";
    }
}

TEST_F(SwitchTest, ARowFlipsOnATapAnywhereAndReportsOnlyTheUsersChanges) {
    SwitchRow row({.title = QStringLiteral(u"خطط العملاء"),
                   .subtitle = QStringLiteral(u"التأخر عن المعدل، قرب الاكتمال، التجاوز")});
    row.resize(360, 72);
    row.show();
    QSignalSpy changes(&row, &SwitchRow::userToggled);
    EXPECT_EQ(row.switchButton()->accessibleName(), QStringLiteral(u"خطط العملاء"));

    row.setChecked(true);
    EXPECT_TRUE(row.isChecked());
    // The spy was made before setChecked, so a signal sent by it would have been counted here.
    EXPECT_EQ(changes.count(), 0) << "a value set by the screen is not the user's change";

    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() - 40, row.height() / 2));  // on the title
    EXPECT_FALSE(row.isChecked());
    QTest::mouseClick(row.switchButton(), Qt::LeftButton);
    EXPECT_TRUE(row.isChecked());
    // The row was on, so the tap on the title reports false and the tap on the switch true. A tap
    // on the switch must not be reported a second time by the row around it.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(changes.at(1).at(0).toBool());

    row.switchButton()->setFocus();
    // Space goes to the focused switch, and the row must report it just like a tap.
    QTest::keyClick(row.switchButton(), Qt::Key_Space);
    EXPECT_FALSE(row.isChecked());
    EXPECT_EQ(changes.count(), 3);

    row.setEnabled(false);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() - 40, row.height() / 2));
    // Both ways in are tried again on the disabled row. It was left off, so either one getting
    // through would turn it on and raise the count above 3.
    QTest::mouseClick(row.switchButton(), Qt::LeftButton);
    EXPECT_FALSE(row.isChecked()) << "a disabled row stays as it is";
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(SwitchTest, DarkThemeScreenshot) {
    // This replaces the theme set for the whole suite, and it comes before the widgets are made so
    // that they start out dark.
    test::useAppTheme(AppTheme::dark());
    test::Page page;
    auto* on = new SwitchRow({.title = QStringLiteral(u"ملخص الصباح والعربيات المتأخرة"),
                              .subtitle = QStringLiteral(u"مع بداية يوم الإنتاج")},
                             &page);
    on->setChecked(true);
    page.box()->addWidget(on);
    page.box()->addWidget(new SwitchRow({.title = QStringLiteral(u"خطط العملاء")}, &page));
    page.box()->addStretch();
    page.showAndSave({380, 200}, QStringLiteral("widgets/switch-dark.png"), 250);
    const QImage picture = on->switchButton()->grab().toImage();
    // Right of the centre is the start half in a right to left layout, where a switch that is on
    // shows its track and not its thumb.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2 + 10, picture.height() / 2), AppTheme::dark().scheme().primary)
        << "the dark theme's primary track";
    // Puts the shared theme back for the tests that follow. The check above is an EXPECT, so a
    // wrong colour still lets the test reach this line.
    test::useAppTheme();
}

TEST_F(SwitchTest, Screenshot) {
    test::Page page;
    QBoxLayout* column = page.box();
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(0);
    column->addWidget(Styling::label(QStringLiteral(u"تنبيهات التوريد"), TextRole::headlineSmall, &page));
    auto* morning = new SwitchRow({.title = QStringLiteral(u"ملخص الصباح والعربيات المتأخرة"),
                                   .subtitle = QStringLiteral(u"مع بداية يوم الإنتاج")},
                                  &page);
    morning->setChecked(true);
    column->addWidget(morning);
    column->addWidget(new SwitchRow({.title = QStringLiteral(u"خطط العملاء"),
                                     .subtitle = QStringLiteral(u"التأخر عن المعدل، قرب الاكتمال، التجاوز")},
                                    &page));
    column->addWidget(new SwitchRow({.title = QStringLiteral(u"عند تغيير غيري لحالة عربية")}, &page));
    column->addWidget(Styling::divider(Qt::Horizontal, &page));
    auto* older =
        new SwitchRow({.title = QStringLiteral(u"تنزيل البيانات الأقدم"),
                       .subtitle = QStringLiteral(u"الهاتف يحتفظ بالأشهر الأخيرة فقط، والأقدم محفوظ على الخادم."),
                       .icon = AppIcon::cloudOff},
                      &page);
    column->addWidget(older);
    auto* compactOn = new SwitchRow({.title = QStringLiteral(u"إدارة التوريد"), .compact = true}, &page);
    compactOn->setChecked(true);
    // Disabled after being switched on, so the picture also holds a row that is on but cannot be
    // changed.
    compactOn->setEnabled(false);
    column->addWidget(compactOn);
    column->addWidget(new SwitchRow({.title = QStringLiteral(u"تصدير الجداول"), .compact = true}, &page));
    column->addStretch();
    page.showAndSave({380, 560}, QStringLiteral("widgets/switch.png"), 250);
}

}  // namespace
}  // namespace tarvesk
