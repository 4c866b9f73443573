/*
 * Drives a list row with synthetic mouse and key events and counts its clicked signal, then draws
 * a column of rows to a picture. One spy runs through the whole first test, so each expected count
 * includes the clicks of the steps before it. The app theme is set once for the suite, before a
 * row is built.
 */
#include "base/features/widgets/list_row.h"

#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace tarvesk {
namespace {

class ListRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

TEST_F(ListRowTest, AClickableRowRunsOnATapOrTheKeyboardAndAPlainOneDoesNot) {
    ListRow row({.title = QStringLiteral(u"مصنع الأمل"),
                 .subtitle = QStringLiteral(u"3 من 10 عربيات"),
                 .trailingText = QStringLiteral(u"2 اليوم")});
    row.resize(360, 64);
    row.show();
    QSignalSpy clicks(&row, &ListRow::clicked);
    // The point is taken from the title label, but the events below go to the row itself, so the
    // label does not have to pass them on.
    const QPoint onTitle = test::child<QLabel>(&row, QStringLiteral("ListRowTitle"))->geometry().center();
    QTest::mouseClick(&row, Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(clicks.count(), 0);

    row.setClickable(true);
    QTest::mouseClick(&row, Qt::LeftButton, {}, onTitle);
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Return);
    // One click from the tap and one from Return; the tap made before the row was clickable added
    // none.
    EXPECT_EQ(clicks.count(), 2);
    QTest::mousePress(&row, Qt::LeftButton, {}, onTitle);
    // x = -30 lies left of the row, so a press that began on the title ends outside and must not
    // count.
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(-30, 10));
    EXPECT_EQ(clicks.count(), 2) << "let go outside the row";
    row.setEnabled(false);
    QTest::mouseClick(&row, Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(test::child<QLabel>(&row, QStringLiteral("ListRowTrailingText"))->text(), QStringLiteral(u"2 اليوم"));
}

TEST_F(ListRowTest, Screenshot) {
    test::Page page;
    QBoxLayout* column = page.box();
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);
    const auto add = [&](ListRow::Options options) {
        // The page is the parent and so owns the row; the layout only places it.
        auto* row = new ListRow(options, &page);
        row->setClickable(true);
        column->addWidget(row);
        return row;
    };
    add({.title = QStringLiteral(u"اختيار ملفات صور"),
         .subtitle = QStringLiteral(u"يمكن اختيار أكثر من صورة"),
         .icon = AppIcon::receipt});
    add({.title = QStringLiteral(u"إدخال يدوي بدون صورة"), .icon = AppIcon::info});
    column->addWidget(Styling::divider(Qt::Horizontal, &page));
    add({.title = QStringLiteral(u"مصنع الأمل للأعلاف"),
         .subtitle = QStringLiteral(u"خطة مارس: 7 من 12 عربية، متأخرة عن المعدل"),
         .trailingText = QStringLiteral(u"2 اليوم")});
    add({.title = QStringLiteral(u"عميل جديد"), .icon = AppIcon::accountCircle});
    column->addStretch();
    page.showAndSave({360, 400}, QStringLiteral("widgets/list-row.png"));
}

}  // namespace
}  // namespace tarvesk
