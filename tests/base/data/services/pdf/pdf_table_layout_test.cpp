#include "base/data/services/pdf/pdf_table_layout.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// Glyphs of one word on a line, each `width` wide; an Arabic word is laid out right to left from
// `right`, any other from `left` = right - its width.
QList<PdfGlyph> word(const QString& text, double right, double top, bool arabic, double width = 5, double height = 10) {
    QList<PdfGlyph> glyphs;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype slot = arabic ? i : n - 1 - i;  // slot 0 is the rightmost
        const double r = right - slot * width;
        glyphs.append(PdfGlyph{text.mid(i, 1), r - width, top, r, top + height});
    }
    return glyphs;
}

PdfRule rule(double x, double top, double bottom) { return PdfRule{x, top, bottom}; }

TEST(PdfTableLayout, NormalisesPresentationForms) {
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral(u"\uFEFB")), QStringLiteral(u"لا"));
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral(u"مـــحمد")), QStringLiteral(u"محمد"));
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral(u"\uFB8E")), QStringLiteral(u"ك"));
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral(u"\uFBFC")), QStringLiteral(u"ي"));
    // A sheen-reh ligature some producers leave in place reads as its two letters.
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral(u"\uFD0Dكة")), QStringLiteral(u"شركة"));
    EXPECT_EQ(PdfTableLayout::normalizeArabic(QStringLiteral("abc 12")), QStringLiteral("abc 12"));
}

TEST(PdfTableLayout, PartsOfOneBoxMergeAndEmptyPagesGiveNothing) {
    PdfPage page;
    page.glyphs = {PdfGlyph{QStringLiteral(u"ا"), 100, 10, 106, 20}, PdfGlyph{QStringLiteral(u"ل"), 100, 10, 106, 20},
                   PdfGlyph{QStringLiteral(u"ب"), 90, 10, 96, 20}, PdfGlyph{QStringLiteral(u"ل"), 90, 10, 96, 20}};
    EXPECT_EQ(PdfTableLayout::textLines(page), QStringList{QStringLiteral(u"لا بل")});

    PdfPage blank;
    blank.glyphs = {PdfGlyph{QStringLiteral(" "), 1, 1, 3, 3}, PdfGlyph{QStringLiteral("\x01"), 5, 1, 7, 3},
                    PdfGlyph{QStringLiteral("a"), 5, 5, 5, 9}};
    EXPECT_TRUE(PdfTableLayout::grid(blank).isEmpty());
    EXPECT_TRUE(PdfTableLayout::textLines(blank).isEmpty());
}

TEST(PdfTableLayout, RuledColumnsReadRightToLeftAndSkipTheHeading) {
    PdfPage page;
    page.glyphs += word(QStringLiteral(u"عنوان"), 300, 10, true);
    page.glyphs += word(QStringLiteral(u"العميل"), 495, 60, true);
    page.glyphs += word(QStringLiteral(u"الكمية"), 345, 60, true);
    page.glyphs += word(QStringLiteral("12"), 195, 60, false);
    page.glyphs += word(QStringLiteral(u"النور"), 495, 80, true);
    page.glyphs += word(QStringLiteral("3"), 345, 80, false);
    for (double x : {50.0, 50.8, 200.0, 350.0, 500.0}) page.rules.append(rule(x, 55, 95));
    EXPECT_EQ(PdfTableLayout::grid(page),
              (QList<QStringList>{{QStringLiteral(u"العميل"), QStringLiteral(u"الكمية"), QStringLiteral("12")},
                                  {QStringLiteral(u"النور"), QStringLiteral("3"), QString()}}));

    // Two rules are no table: the columns come from the white space, and the heading, apart from
    // every column, is a line of the table too.
    page.rules = {rule(50, 55, 95), rule(500, 55, 95)};
    EXPECT_EQ(PdfTableLayout::grid(page).size(), 3);
}

TEST(PdfTableLayout, TextOnBothSidesOfARuleIsTwoCells) {
    PdfPage page;
    // Less than a word gap apart, but a cell border lies between them.
    page.glyphs += word(QStringLiteral("5/10"), 320, 60, false);
    page.glyphs += word(QStringLiteral(u"شركة"), 299.5, 60, true);
    page.glyphs += word(QStringLiteral(u"ب"), 350, 80, true);
    for (double x : {200.0, 300.0, 400.0}) page.rules.append(rule(x, 55, 95));
    EXPECT_EQ(PdfTableLayout::grid(page).value(0), (QStringList{QStringLiteral("5/10"), QStringLiteral(u"شركة")}));
}

TEST(PdfTableLayout, SecondLinesOfACellJoinTheCellAbove) {
    PdfPage page;
    auto rowAt = [&](double top, const QString& name, const QString& note) {
        if (!name.isEmpty()) page.glyphs += word(name, 495, top, true);
        if (!note.isEmpty()) page.glyphs += word(note, 295, top, true);
    };
    rowAt(60, QStringLiteral(u"العميل"), QStringLiteral(u"ملاحظات"));
    rowAt(80, QStringLiteral(u"النور"), QStringLiteral(u"بعد"));
    rowAt(92, QString(), QStringLiteral(u"الظهر"));  // within 1.6 pitches: continues the cell
    rowAt(112, QStringLiteral(u"الأمل"), QString());
    rowAt(160, QString(), QStringLiteral(u"بعيد"));  // far below: a row of its own
    for (double x : {100.0, 300.0, 500.0}) page.rules.append(rule(x, 55, 175));
    EXPECT_EQ(PdfTableLayout::grid(page), (QList<QStringList>{{QStringLiteral(u"العميل"), QStringLiteral(u"ملاحظات")},
                                                              {QStringLiteral(u"النور"), QStringLiteral(u"بعد\nالظهر")},
                                                              {QStringLiteral(u"الأمل"), QString()},
                                                              {QString(), QStringLiteral(u"بعيد")}}));
}

TEST(PdfTableLayout, AWrappedFirstCellSetCloseUnderItsFirstLineJoinsIt) {
    PdfPage page;
    auto rowAt = [&](double top, const QString& name, const QString& mark) {
        if (!name.isEmpty()) page.glyphs += word(name, 495, top, true);
        if (!mark.isEmpty()) page.glyphs += word(mark, 295, top, false);
    };
    rowAt(60, QStringLiteral(u"العميل"), QStringLiteral("5/10"));
    rowAt(80, QStringLiteral(u"النور"), QStringLiteral("x2"));
    rowAt(91, QStringLiteral(u"للمقاولات"), QString());  // the name's second line, tight under the first
    rowAt(111, QStringLiteral(u"الأمل"), QString());      // a client of its own, a row's space below
    rowAt(131, QStringLiteral(u"السلام"), QStringLiteral("x"));
    for (double x : {100.0, 300.0, 500.0}) page.rules.append(rule(x, 55, 145));
    EXPECT_EQ(PdfTableLayout::grid(page),
              (QList<QStringList>{{QStringLiteral(u"العميل"), QStringLiteral("5/10")},
                                  {QStringLiteral(u"النور\nللمقاولات"), QStringLiteral("x2")},
                                  {QStringLiteral(u"الأمل"), QString()},
                                  {QStringLiteral(u"السلام"), QStringLiteral("x")}}));

    // Rows set as tight as the lines of a cell: nothing tells a second line, every line is a row.
    PdfPage tight;
    for (int r = 0; r < 4; ++r) tight.glyphs += word(QStringLiteral(u"عميل"), 495, 60 + r * 11, true);
    tight.glyphs += word(QStringLiteral("x"), 295, 60, false);
    tight.rules = page.rules;
    EXPECT_EQ(PdfTableLayout::grid(tight).size(), 4);
}

TEST(PdfTableLayout, ArabicIndicNumbersJoinedByAHyphenReadInWrittenOrder) {
    // Bidi draws "٠٨-٠٣" as "٠٣-٠٨" from the left; "/" keeps one number in its order.
    const struct {
        QString drawn;
        QString read;
    } cases[] = {
        {QStringLiteral(u"٠٣-٠٨"), QStringLiteral(u"٠٨-٠٣")},
        {QStringLiteral(u"٢٠٢٤-٠٣-٠٨"), QStringLiteral(u"٠٨-٠٣-٢٠٢٤")},
        {QStringLiteral(u"١٠/٢٠٢٤-٠٥"), QStringLiteral(u"٠٥-١٠/٢٠٢٤")},
        {QStringLiteral(u"٠٨/٠٣"), QStringLiteral(u"٠٨/٠٣")},
        {QStringLiteral("08-03"), QStringLiteral("08-03")},
        {QStringLiteral(u"-٣"), QStringLiteral(u"-٣")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn.toStdString());
        PdfPage page;
        page.glyphs += word(c.drawn, 200, 10, false);
        page.glyphs += word(QStringLiteral(u"التاريخ"), 300, 10, true);
        EXPECT_EQ(PdfTableLayout::textLines(page), QStringList{QStringLiteral(u"التاريخ ") + c.read});
        for (double x : {100.0, 250.0, 310.0}) page.rules.append(rule(x, 5, 25));
        page.glyphs += word(QStringLiteral(u"جدول"), 300, 40, true);  // an Arabic page
        EXPECT_EQ(PdfTableLayout::grid(page).value(0), (QStringList{QStringLiteral(u"التاريخ"), c.read}));
    }
}

TEST(PdfTableLayout, ARowOfTheTableIsNeverTakenForATitle) {
    // Days across without rules. Friday has no truck and its heading stands close to Saturday's; the
    // one Saturday truck is in the middle row, which alone keeps the two days apart from being
    // read as separate columns: removing that row would give more columns, yet it is a row.
    PdfPage page;
    auto rowAt = [&](double top, const QStringList& cells) {
        const QList<double> rights{460, 360, 327, 260};
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (cells[c].isEmpty()) continue;
            const bool arabic = cells[c].front().unicode() > 0x600;
            page.glyphs += word(cells[c], rights[c], top, arabic);
        }
    };
    rowAt(40,
          {QStringLiteral(u"العميل"), QStringLiteral(u"الجمعة"), QStringLiteral(u"السبت"), QStringLiteral(u"الأحد")});
    rowAt(60, {QStringLiteral(u"النور"), QString(), QString(), QStringLiteral("x")});
    rowAt(80, {QStringLiteral(u"الأمل"), QString(), QStringLiteral("x"), QString()});
    rowAt(100, {QStringLiteral(u"السلام"), QString(), QString(), QStringLiteral("x")});
    const QList<QStringList> rows = PdfTableLayout::grid(page);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].first(), QStringLiteral(u"الأمل"));
    EXPECT_TRUE(rows[2].contains(QStringLiteral("x")));

    // Inside a frame drawn around the table, the row is not taken out either when it is the last one.
    PdfPage framed = page;
    framed.glyphs.clear();
    for (const PdfGlyph& g : page.glyphs)
        if (g.top < 90) framed.glyphs.append(g);
    for (double x : {200.0, 480.0}) framed.rules.append(rule(x, 35, 95));
    EXPECT_EQ(PdfTableLayout::grid(framed).size(), 3);
}

TEST(PdfTableLayout, CentredTitleLeavesTheSpacedTable) {
    PdfPage page;
    page.glyphs += word(QString(28, u'ب'), 330, 10, true);  // over the two middle columns
    for (int r = 0; r < 4; ++r) {
        const double top = 40 + r * 20;
        page.glyphs += word(QStringLiteral(u"عميل"), 420, top, true);
        page.glyphs += word(QStringLiteral(u"نور"), 320, top, true);
        page.glyphs += word(QStringLiteral("%1").arg(r + 1), 220, top, false);
        page.glyphs += word(QStringLiteral("x"), 120, top, false);
    }
    const QList<QStringList> rows = PdfTableLayout::grid(page);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.first(),
              (QStringList{QStringLiteral(u"عميل"), QStringLiteral(u"نور"), QStringLiteral("1"), QStringLiteral("x")}));
}

TEST(PdfTableLayout, MixedCellsKeepLatinRunsInOrder) {
    PdfPage page;
    page.glyphs += word(QStringLiteral(u"رقم"), 300, 10, true);
    page.glyphs += word(QStringLiteral("123"), 280, 10, false);
    page.glyphs += word(QStringLiteral(u"كود"), 255, 10, true);
    page.glyphs += word(QStringLiteral("7"), 235, 10, false);
    page.glyphs += word(QStringLiteral("AB"), 225, 10, false);
    for (double x : {100.0, 200.0, 310.0}) page.rules.append(rule(x, 5, 25));
    EXPECT_EQ(PdfTableLayout::grid(page).value(0).value(0), QStringLiteral(u"رقم 123 كود AB 7"));
}

TEST(PdfTableLayout, TextLinesPutArabicFirstAndReadBoldTwiceOnce) {
    PdfPage page;
    page.glyphs += word(QStringLiteral("12:30"), 100, 10, false);
    page.glyphs += word(QStringLiteral(u"الموعد"), 300, 10, true);
    QList<PdfGlyph> bold = word(QStringLiteral(u"مهم"), 300, 40, true);
    for (PdfGlyph g : word(QStringLiteral(u"مهم"), 300.5, 40, true)) bold.append(g);  // drawn again, a tenth off
    page.glyphs += bold;
    EXPECT_EQ(PdfTableLayout::textLines(page), (QStringList{QStringLiteral(u"الموعد 12:30"), QStringLiteral(u"مهم")}));
}

}  // namespace
}  // namespace tarvesk
