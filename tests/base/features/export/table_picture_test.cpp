#include "base/features/export/table_picture.h"

#include "base/core/errors/app_errors.h"
#include "tests/base/features/ui_support.h"

#include <QImage>

namespace tarvesk {
namespace {

ExportCell text(const QString& t, CellTone tone = CellTone::none, bool bold = false) {
    ExportCell cell;
    cell.text = t;
    cell.tone = tone;
    cell.bold = bold;
    return cell;
}

ExportTable sample() {
    ExportTable table;
    table.sheetName = QStringLiteral(u"ورقة اليوم");
    table.title = QStringLiteral(u"ورقة تشغيل الكوكرات");
    table.subtitle = QStringLiteral(u"الأحد 8/3/2026");
    table.headers = {QStringLiteral(u"الماكينة"), QStringLiteral(u"التشغيلة 1: البداية"),
                     QStringLiteral(u"التشغيلة 1: النهاية")};
    table.rows = {{text(QStringLiteral(u"كوكر 1"), CellTone::none, true), text(QStringLiteral("07:10")),
                   text(QStringLiteral(u"شغالة"), CellTone::running)},
                  {text(QStringLiteral(u"الزمن الصافي"))}};
    table.notes = {QStringLiteral(u"عدد التشغيلات: 1")};
    return table;
}

// The x range of non-white pixels in a band of rows.
std::pair<int, int> inkSpan(const QImage& image, int top, int bottom) {
    int left = image.width();
    int right = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

class TablePictureTest : public ::testing::Test {
protected:
    void SetUp() override { test::useAppTheme(AppTheme::dark()); }  // the picture ignores the window's theme
};

TEST_F(TablePictureTest, IsAPngAtTwiceTheNaturalSizeLightWithTheTitleOnTheRight) {
    const ExportTable table = sample();
    const QSize natural = TablePicture::naturalSize(table);
    QImage image;
    ASSERT_TRUE(image.loadFromData(TablePicture::png(table), "PNG"));
    EXPECT_EQ(image.size(), natural * 2);
    EXPECT_EQ(image.pixel(4, 4), qRgb(255, 255, 255));  // white page even in a dark window

    // The title band (margin 24, title line 30 logical): its ink ends at the right margin.
    const auto [left, right] = inkSpan(image, 48, 48 + 60);
    ASSERT_GE(right, 0);
    EXPECT_GT(right, image.width() - 48 - 8);
    EXPECT_GT(left, image.width() / 4);  // a short title, so it does not start at the left

    // The running cell has the running background (FFFFE0B2), somewhere in the first data row.
    bool running = false;
    for (int y = 0; y < image.height() && !running; ++y)
        for (int x = 0; x < image.width() && !running; ++x) running = image.pixel(x, y) == 0xFFFFE0B2;
    EXPECT_TRUE(running);
    test::saveScreen(QPixmap::fromImage(image), QStringLiteral("export/table-picture.png"));
}

TEST_F(TablePictureTest, LongTextWrapsDownwardAndEmptyPartsTakeNoRoom) {
    ExportTable table = sample();
    const QSize before = TablePicture::naturalSize(table);
    table.rows[1].append(text(QString(600, QChar(u'ب'))));
    const QSize wrapped = TablePicture::naturalSize(table);
    // The new cell is at most 240 wide: the picture grows downward, not sideways.
    EXPECT_LE(wrapped.width() - before.width(), 240);
    EXPECT_GT(wrapped.height(), before.height() + 100);

    ExportTable noSubtitle = sample();
    noSubtitle.subtitle.clear();
    // Exactly the subtitle's one line goes (about 24 logical pixels), no gap with it.
    const int saved = before.height() - TablePicture::naturalSize(noSubtitle).height();
    EXPECT_GE(saved, 20);
    EXPECT_LE(saved, 26);

    ExportTable empty = sample();
    empty.rows.clear();
    QImage image;
    ASSERT_TRUE(image.loadFromData(TablePicture::png(empty), "PNG"));
    // The header row and the no-data line are still there.
    EXPECT_GT(image.height(), 2 * (24 + 30 + 24 + 12 + 40 + 12 + 24));
}

TEST_F(TablePictureTest, APictureBeyondTheCapIsRefusedWithAClearMessage) {
    ExportTable big = sample();
    for (int i = 0; i < 2000; ++i) big.rows.append({text(QString::number(i)), text(QStringLiteral("07:10"))});
    try {
        TablePicture::render(big);
        FAIL() << "a 2,000-row picture was rendered";
    } catch (const UserMessage& refused) {
        EXPECT_EQ(refused.message(), TablePicture::tooLargeMessage());
    }
}

}  // namespace
}  // namespace tarvesk
