#include "receipt_ocr/training/drawn_order.h"
#include "base/core/theme/app_fonts.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvesk {
namespace {

// The glyphs Qt draws for a piece with no Arabic letter laid out as the receipt renderer lays it out,
// taken left to right by their positions.
std::vector<quint32> drawnGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layOutOneLine(layout, Qt::LeftToRight);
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

TEST(DrawnOrder, LabelsPiecesInTheOrderQtDrawsThem) {
    ASSERT_TRUE(AppFonts::registerAll());
    QFont font(AppFonts::textFamily);
    font.setPixelSize(32);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString drawn = drawnOrder(c.text);
        EXPECT_EQ(drawn, c.drawn);
        const QList<quint32> expected = raw.glyphIndexesForString(drawn);
        EXPECT_EQ(drawnGlyphs(c.text, font), std::vector<quint32>(expected.begin(), expected.end()));
    }
}

}  // namespace
}  // namespace tarvesk
