/*
 * Checks where the wrapping layout puts its items and how tall it says it is for a width. The
 * boxes have fixed sizes, so every expected position follows by arithmetic from box size and gap.
 * Heights are asked of the layout directly in one test, and in another they are observed through a
 * parent column, which has to pass the width down and take the height back. Positions are read
 * only after the event loop has run, since the layout is applied then.
 */
#include "base/features/widgets/flow_layout.h"

#include "base/features/widgets/card.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

class FlowLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// A box of a fixed size, like a chip.
QWidget* box(QWidget* parent, int width, int height = 30) {
    auto* widget = new QWidget(parent);
    // A fixed size keeps the layout from stretching or squeezing the box, so the sums in the tests
    // hold exactly.
    widget->setFixedSize(width, height);
    return widget;
}

TEST_F(FlowLayoutTest, RowsStartAtTheStartSideAndWrapWhenTheNextItemDoesNotFit) {
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        QWidget holder;
        holder.setLayoutDirection(direction);
        // Gaps of 8 across and 6 down differ on purpose of the check: with boxes of 100 by 30 the
        // starts are 0, 108 and 216, and the second row is at 30 + 6 = 36. A fourth box would end
        // at 424, past 350.
        auto* flow = new FlowLayout(&holder, 8, 6);
        QList<QWidget*> boxes;
        for (int i = 0; i < 5; ++i) {
            boxes << box(&holder, 100);
            flow->addWidget(boxes.last());
        }
        holder.resize(350, flow->heightForWidth(350));
        holder.show();
        test::spin();
        const bool rtl = direction == Qt::RightToLeft;
        // Measures from the side where reading starts, so one set of numbers serves both
        // directions. QRect::right() is the last pixel inside, hence the added one: from right to
        // left the first box spans 250 to 349, and 350 - 350 gives 0.
        const auto startEdge = [&](QWidget* w) { return rtl ? 350 - (w->geometry().right() + 1) : w->x(); };
        EXPECT_EQ(startEdge(boxes[0]), 0);
        EXPECT_EQ(startEdge(boxes[1]), 108);
        EXPECT_EQ(startEdge(boxes[2]), 216);
        EXPECT_EQ(boxes[2]->y(), 0);
        EXPECT_EQ(startEdge(boxes[3]), 0) << "three fit a row of 350; the fourth starts the next row";
        EXPECT_EQ(boxes[3]->y(), 36);
        EXPECT_EQ(startEdge(boxes[4]), 108);
    }
}

TEST_F(FlowLayoutTest, ItsHeightFollowsItsWidthAndSkipsHiddenItems) {
    QWidget holder;
    auto* flow = new FlowLayout(&holder);
    QList<QWidget*> boxes;
    for (int i = 0; i < 4; ++i) {
        boxes << box(&holder, 100, 40);
        flow->addWidget(boxes.last());
    }
    struct Case {
        int width;
        int height;
    };
    // At 216 two boxes take 208 and a third would need 316, so there are two rows of 40 and a gap
    // of 8. At 60 no box fits, yet each still gets a row of its own, with no empty row before it.
    for (const Case& c : {Case{1000, 40}, Case{216, 88}, Case{100, 4 * 40 + 3 * 8}, Case{60, 4 * 40 + 3 * 8}}) {
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << "width " << c.width;
    }
    boxes[1]->hide();
    // Three boxes and two gaps come to exactly 316, so an exact fit must not wrap. The hidden box
    // takes its gap with it, too.
    EXPECT_EQ(flow->heightForWidth(316), 40) << "three shown boxes fit one row";
    EXPECT_EQ(flow->heightForWidth(100), 3 * 40 + 2 * 8);
}

TEST_F(FlowLayoutTest, AParentColumnGivesItTheHeightItsRowsNeedAndWrappedTextItsHeight) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // Without margins the holder gets the full 230 of the page, the width the heights below are
    // asked for.
    column->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(&page);
    auto* flow = new FlowLayout(holder);
    for (int i = 0; i < 6; ++i) flow->addWidget(box(holder, 100, 40));
    auto* note = new QLabel(QStringLiteral(u"ملاحظة طويلة تلتف على أكثر من سطر حين يضيق العرض عنها كثيراً"), holder);
    note->setWordWrap(true);
    // The fixed width settles how the text wraps, and so how tall the note must be. The six boxes
    // fill three rows of two, which leaves the note a row to itself.
    note->setFixedWidth(120);
    flow->addWidget(note);
    column->addWidget(holder);
    // Takes up the rest of the 600 pixels. Otherwise the holder could be given all of it, and its
    // height would say nothing about what the rows asked for.
    column->addStretch();
    page.resize(230, 600);
    page.show();
    test::spin(10);
    EXPECT_GE(holder->height(), flow->heightForWidth(230));
    EXPECT_GE(note->height(), note->heightForWidth(120));
    EXPECT_GT(note->height(), note->fontMetrics().height() * 2) << "the note wraps onto its own lines";
    EXPECT_LE(note->geometry().bottom(), holder->height());
}

TEST_F(FlowLayoutTest, Screenshot) {
    test::Page page;
    QBoxLayout* column = page.box();
    auto* chips = new QWidget(&page);
    auto* chipFlow = new FlowLayout(chips);
    for (const QString& text : {QStringLiteral(u"الإجمالي: 12,500 جنيه"), QStringLiteral(u"الإجمالي: 340 دولار"),
                                QStringLiteral(u"الإجمالي: 75.50 يورو"), QStringLiteral(u"الإجمالي: 9,000 ريال")}) {
        chipFlow->addWidget(Styling::button(text, QStringLiteral("chip"), chips));
    }
    column->addWidget(chips);
    auto* cards = new QWidget(&page);
    auto* cardFlow = new FlowLayout(cards);
    for (const QString& title : {QStringLiteral(u"اليوم"), QStringLiteral(u"التوريد"), QStringLiteral(u"الكوكرات")}) {
        auto* card = new Card(cards);
        // At 200 each, two cards and a gap take 408, so a page of 440 never holds three side by
        // side and the last one has to wrap.
        card->setFixedWidth(200);
        card->body()->addWidget(Styling::label(title, TextRole::titleMedium, card));
        auto* text =
            Styling::label(QStringLiteral(u"بطاقات بعرض ثابت تلتف في صفوف من اليمين."), TextRole::bodySmall, card);
        text->setWordWrap(true);
        card->body()->addWidget(text);
        cardFlow->addWidget(card);
    }
    column->addWidget(cards);
    column->addStretch();
    page.showAndSave({440, 420}, QStringLiteral("widgets/flow-layout.png"));
}

}  // namespace
}  // namespace tarvesk
