#include "receipt_ocr/training/drawn_order.h"
#include "base/core/theme/app_fonts.h"

#include <QFont>
#include <QGlyphRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tarvesk {
namespace {

bool isArabicLetter(QChar c) { return c.direction() == QChar::DirAL; }

// The glyphs Qt draws for a piece laid out as the receipt renderer lays it out, left to right by their
// positions.
std::vector<quint32> drawnGlyphs(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
    QTextLayout layout(text, font);
    layOutOneLine(layout, direction);
    std::vector<std::pair<double, quint32>> placed;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) placed.emplace_back(at[i].x(), glyphs[i]);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<quint32> out;
    for (const auto& [x, glyph] : placed) out.push_back(glyph);
    return out;
}

// The piece as Qt draws it, each glyph written as the character it stands for and every Arabic word as one
// "*": Arabic letters are shaped, so only their place among the others is compared. Digits beside Arabic
// letters may take the face's Arabic-script forms, so a character's glyphs are found alone and after one.
QString drawnPattern(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
    const std::vector<quint32> letter = drawnGlyphs(u"ب"_qs, font, Qt::RightToLeft);
    std::map<quint32, QChar> characters;
    for (const QChar c : text) {
        if (isArabicLetter(c)) continue;
        for (const quint32 glyph : drawnGlyphs(QString(c), font, Qt::LeftToRight)) characters[glyph] = c;
        for (const quint32 glyph : drawnGlyphs(u"ب"_qs + c, font, Qt::RightToLeft))
            if (std::find(letter.begin(), letter.end(), glyph) == letter.end()) characters[glyph] = c;
    }
    QString out;
    for (const quint32 glyph : drawnGlyphs(text, font, direction)) {
        const auto found = characters.find(glyph);
        if (found != characters.end())
            out += found->second;
        else if (!out.endsWith(u'*'))
            out += u'*';
    }
    return out;
}

QString pattern(const QString& drawn) {
    QString out;
    for (const QChar c : drawn)
        if (!isArabicLetter(c) || !out.endsWith(u'*')) out += isArabicLetter(c) ? u'*' : c;
    return out;
}

TEST(DrawnOrder, LabelsPiecesInTheOrderQtDrawsThem) {
    ASSERT_TRUE(AppFonts::registerAll());
    QFont font(AppFonts::textFamily);
    font.setPixelSize(32);
    const struct {
        QString text, drawn;
    } cases[] = {
        // Arabic-Indic numbers joined by hyphens or spaces run right to left.
        {u"٢٥-٥-٢٠٢٦"_qs, u"٢٠٢٦-٥-٢٥"_qs},
        {u"١٦ ٠٧ ٢٠٢٤"_qs, u"٢٠٢٤ ٠٧ ١٦"_qs},
        {u"١١٫٠٠ / ٩٬٥٠٩٫٠٠"_qs, u"٩٬٥٠٩٫٠٠ / ١١٫٠٠"_qs},
        // One slash, comma or point between them makes one number, drawn as written.
        {u"٢٨/١٢/٢٠٢٤"_qs, u"٢٨/١٢/٢٠٢٤"_qs},
        {u"١,٢٣٤.٥٠"_qs, u"١,٢٣٤.٥٠"_qs},
        // Beside Latin letters or European digits nothing turns.
        {u"EGP ١٬٢٣٤٫٥٠"_qs, u"EGP ١٬٢٣٤٫٥٠"_qs},
        {u"١٢ - INV"_qs, u"١٢ - INV"_qs},
        {u"19-07-2025"_qs, u"19-07-2025"_qs},
        {u"INV 2293737"_qs, u"INV 2293737"_qs},
        // Inside Arabic text a Latin word and a number, or two Latin words, keep their order; a number after
        // an Arabic word stands apart from a Latin word after it.
        {u"توريد أكياس EGP 855.00"_qs, u"EGP 855.00 سايكأ ديروت"_qs},
        {u"تاريخ العملية: 29 Mar 2025"_qs, u"Mar 2025 29 :ةيلمعلا خيرات"_qs},
        {u"رقم المرجع: INV 2293737"_qs, u"INV 2293737 :عجرملا مقر"_qs},
        {u"ىى tgQ slzMn"_qs, u"tgQ slzMn ىى"_qs},
        {u"الإجمالي 1,250.00 ج.م"_qs, u"م.ج 1,250.00 يلامجإلا"_qs},
        {u"التاريخ ٢٢-٠٧-٢٠٢٥"_qs, u"٢٠٢٥-٠٧-٢٢ خيراتلا"_qs},
        {u"تاريخ العملية 25-Nov-2025"_qs, u"Nov-2025-25 ةيلمعلا خيرات"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each piece in the direction the renderer lays it out in: right to left when it holds an Arabic letter.
        const Qt::LayoutDirection direction = pieceDirection(c.text);
        const QString drawn = drawnOrder(c.text, direction);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(drawnPattern(c.text, font, direction), pattern(c.drawn));
    }
}

}  // namespace
}  // namespace tarvesk
