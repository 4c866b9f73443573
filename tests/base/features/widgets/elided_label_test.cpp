#include "base/features/widgets/elided_label.h"

#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

const QString kLong = QStringLiteral(
    u"خطة مصنع الأمل للأعلاف في هذه الفترة 12 عربية ومسجل عليها 9 عربيات، والعربية التالية ستقترب من الاكتمال");

class ElidedLabelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

TEST_F(ElidedLabelTest, CutsWhatDoesNotFitWithAnEllipsisAndKeepsTheWholeText) {
    struct Case {
        int maxLines;
        int width;
        bool cut;
    };
    for (const Case& c : {Case{1, 2000, false}, Case{1, 240, true}, Case{2, 240, true}, Case{3, 900, false}}) {
        ElidedLabel label(nullptr, c.maxLines);
        label.setFullText(kLong);
        label.resize(c.width, 100);
        label.show();
        EXPECT_EQ(label.fullText(), kLong);
        EXPECT_EQ(label.text() != kLong, c.cut) << c.maxLines << " lines at " << c.width;
        EXPECT_EQ(label.text().endsWith(QStringLiteral(u"…")), c.cut);
        const QStringList lines = label.text().split(u'\n');
        EXPECT_LE(lines.size(), c.maxLines);
        for (const QString& line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), c.width) << "no line is cut";
        EXPECT_GE(label.minimumHeight(), label.fontMetrics().height() * static_cast<int>(lines.size()));
    }
}

// The same text again is already fitted: no new fit and no layout of the page above it; another text,
// even of the same length, is fitted anew.
TEST_F(ElidedLabelTest, TheSameTextAgainLaysNothingOut) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* label = new ElidedLabel(&page, 1);
    column->addWidget(label);
    label->setFullText(kLong);
    page.resize(240, 100);
    page.show();
    test::spin(30);
    const QString fitted = label->text();
    ASSERT_TRUE(fitted.endsWith(QStringLiteral(u"…")));

    struct Counter : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++requests;
            return false;
        }
    } counter;
    page.installEventFilter(&counter);
    label->setFullText(kLong);
    test::spin(30);
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(label->text(), fitted);

    QString other = kLong;
    other[0] = u'م';
    label->setFullText(other);
    test::spin(30);
    EXPECT_EQ(label->fullText(), other);
    EXPECT_TRUE(label->text().startsWith(u'م'));
    EXPECT_GE(counter.requests, 1);
}

// A label fitted once at a width is fitted anew for another width or font: about as wide as the text, it
// stands whole over its advance and is cut under it, as the cut alone would have it.
TEST_F(ElidedLabelTest, AWidthOrFontOfItsOwnFitsTheTextAnew) {
    const QString text = QStringLiteral(u"صيانة المعدات الثقيلة");
    ElidedLabel label(nullptr, 1);
    label.setFullText(text);
    label.show();
    const int advance = label.fontMetrics().horizontalAdvance(text);
    for (const int width : {advance + 40, advance + 1, advance, advance - 1, advance - 30, advance + 40}) {
        label.resize(width, 30);
        EXPECT_EQ(label.text(), elidedLine(label.fontMetrics(), text, width)) << width;
        if (width != advance) {
            EXPECT_EQ(label.text() == text, width > advance) << width;
        }
    }
    // A larger font at the same width: what fitted no longer does.
    QFont larger = label.font();
    larger.setPixelSize(QFontInfo(label.font()).pixelSize() * 2);
    label.setFont(larger);
    const int largerAdvance = label.fontMetrics().horizontalAdvance(text);
    ASSERT_GT(largerAdvance, advance + 40);
    EXPECT_EQ(label.text(), elidedLine(label.fontMetrics(), text, advance + 40));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral(u"…")));
    EXPECT_EQ(label.sizeHint().width(), largerAdvance + 4);

    // Two lines: a text that fits stands whole, on one line, the blanks around it dropped.
    ElidedLabel two(nullptr, 2);
    two.setFullText(u' ' + text + u' ');
    two.resize(advance * 3, 60);
    two.show();
    EXPECT_EQ(two.text(), text);
}

TEST_F(ElidedLabelTest, Screenshot) {
    test::Page page;
    for (const int lines : {1, 2, 3}) {
        auto* label = new ElidedLabel(&page, lines);
        label->setFullText(kLong);
        page.box()->addWidget(label);
    }
    page.box()->addStretch();
    page.showAndSave({300, 220}, QStringLiteral("widgets/elided-label.png"), 20, {kLong});
}

}  // namespace
}  // namespace tarvesk
