#include "receipt_ocr/training/drawn_order.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace tarvesk {

// With no right-to-left letter on the line, this is all the bidi algorithm does: classes are left to
// right (letters, European digits), Arabic numbers and neutrals; levels 0, 2 and 1.
QString drawnOrder(const QString& text) {
    const QList<uint> points = text.toUcs4();
    const auto arabicNumber = [](uint c) { return (c >= 0x0660 && c <= 0x0669) || c == 0x066B || c == 0x066C; };
    if (std::none_of(points.begin(), points.end(), arabicNumber)) return text;
    enum Kind { Left, Number, Neutral };
    const qsizetype n = points.size();
    std::vector<Kind> kinds(n);
    for (qsizetype i = 0; i < n; ++i)
        kinds[i] = arabicNumber(points[i]) ? Number : QChar::isLetterOrNumber(char32_t(points[i])) ? Left : Neutral;
    static const QString joiners = QStringLiteral(u",./:\u060C\u00A0");
    for (qsizetype i = 1; i + 1 < n; ++i)
        if (joiners.contains(QChar(char16_t(points[i]))) && kinds[i - 1] == Number && kinds[i + 1] == Number)
            kinds[i] = Number;
    // Neutrals take the direction of both sides when they agree (a number counts as right to left, the
    // line's ends as left to right), else the line's.
    std::vector<int> levels(n);
    for (qsizetype i = 0; i < n;) {
        if (kinds[i] != Neutral) {
            levels[i] = kinds[i] == Number ? 2 : 0;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && kinds[end] == Neutral) ++end;
        const bool rtl = i > 0 && end < n && kinds[i - 1] == Number && kinds[end] == Number;
        std::fill(levels.begin() + i, levels.begin() + end, rtl ? 1 : 0);
        i = end;
    }
    // From the highest level down to 1, every run at that level or above is reversed.
    QList<uint> drawn = points;
    for (int level = 2; level >= 1; --level)
        for (qsizetype i = 0; i < n;) {
            if (levels[i] < level) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < n && levels[end] >= level) ++end;
            std::reverse(drawn.begin() + i, drawn.begin() + end);
            i = end;
        }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(drawn.constData()), drawn.size());
}

QTextLine layOutOneLine(QTextLayout& layout, Qt::LayoutDirection direction) {
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

}  // namespace tarvesk
