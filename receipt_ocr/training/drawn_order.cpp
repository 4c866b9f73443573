#include "receipt_ocr/training/drawn_order.h"

#include "receipt_ocr/text_recognition.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace tarvesk {

namespace {

// The bidi classes a receipt's piece holds, after the rules that fold the others into them.
enum Kind { Left, Right, EuropeanNumber, ArabicNumber, Separator, Terminator, CommonSeparator, Neutral, Mark };

Kind kindOf(uint c) {
    switch (QChar::direction(char32_t(c))) {
    case QChar::DirL: return Left;
    case QChar::DirR:
    case QChar::DirAL: return Right;
    case QChar::DirEN: return EuropeanNumber;
    case QChar::DirAN: return ArabicNumber;
    case QChar::DirES: return Separator;
    case QChar::DirET: return Terminator;
    case QChar::DirCS: return CommonSeparator;
    case QChar::DirNSM: return Mark;
    default: return Neutral;
    }
}

bool isArabicLetter(uint c) { return QChar::direction(char32_t(c)) == QChar::DirAL; }

// Calls act(begin, end) for every longest run of the kind; act may change the run's kinds.
template <typename Act>
void forEachRun(const std::vector<Kind>& kinds, Kind kind, Act act) {
    const qsizetype n = qsizetype(kinds.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (kinds[i] != kind) continue;
        qsizetype end = i;
        while (end < n && kinds[end] == kind) ++end;
        act(i, end);
        i = end;
    }
}

}  // namespace

// The Unicode bidi algorithm for one line without explicit embeddings, isolates or controls: the weak
// types resolved (W1-W7), the neutrals (N1-N2), the levels (I1-I2), trailing spaces at the line's level
// (L1) and the runs reversed (L2).
QString drawnOrder(const QString& text, Qt::LayoutDirection direction) {
    const QList<uint> points = text.toUcs4();
    const qsizetype n = points.size();
    const bool rtl = direction == Qt::RightToLeft;
    const Kind outer = rtl ? Right : Left;
    std::vector<Kind> kinds(n);
    for (qsizetype i = 0; i < n; ++i) kinds[i] = kindOf(points[i]);

    // W1: a mark takes its base's type. W2, W3: a European number after an Arabic letter is an Arabic one.
    bool afterArabicLetter = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (kinds[i] == Mark) {
            kinds[i] = i > 0 ? kinds[i - 1] : outer;
            continue;
        }
        if (kinds[i] == Left || kinds[i] == Right) afterArabicLetter = isArabicLetter(points[i]);
        if (kinds[i] == EuropeanNumber && afterArabicLetter) kinds[i] = ArabicNumber;
    }
    // W4: one separator between two numbers of a kind joins them.
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const Kind before = kinds[i - 1], after = kinds[i + 1];
        if (kinds[i] == Separator && before == EuropeanNumber && after == EuropeanNumber) kinds[i] = EuropeanNumber;
        if (kinds[i] == CommonSeparator && before == after && (before == EuropeanNumber || before == ArabicNumber))
            kinds[i] = before;
    }
    // W5: terminators beside a European number are part of it.
    forEachRun(kinds, Terminator, [&](qsizetype begin, qsizetype end) {
        if ((begin > 0 && kinds[begin - 1] == EuropeanNumber) || (end < n && kinds[end] == EuropeanNumber))
            std::fill(kinds.begin() + begin, kinds.begin() + end, EuropeanNumber);
    });
    // W6: the separators left are neutral. W7: a European number after a Latin letter is Latin.
    Kind strong = outer;
    for (qsizetype i = 0; i < n; ++i) {
        if (kinds[i] == Separator || kinds[i] == Terminator || kinds[i] == CommonSeparator) kinds[i] = Neutral;
        if (kinds[i] == Left || kinds[i] == Right) strong = kinds[i];
        if (kinds[i] == EuropeanNumber && strong == Left) kinds[i] = Left;
    }
    // N1, N2: neutrals take the direction of both sides when they agree (numbers count as right to left,
    // the line's ends as its own direction), else the line's.
    const auto side = [&](qsizetype i) {
        if (i < 0 || i >= n) return outer;
        return kinds[i] == Left ? Left : Right;
    };
    forEachRun(kinds, Neutral, [&](qsizetype begin, qsizetype end) {
        const Kind before = side(begin - 1), after = side(end);
        std::fill(kinds.begin() + begin, kinds.begin() + end, before == after ? before : outer);
    });
    // I1, I2: the levels on the line's own.
    std::vector<int> levels(n);
    for (qsizetype i = 0; i < n; ++i) {
        const bool number = kinds[i] == EuropeanNumber || kinds[i] == ArabicNumber;
        if (rtl)
            levels[i] = kinds[i] == Right ? 1 : 2;
        else
            levels[i] = kinds[i] == Left ? 0 : number ? 2 : 1;
    }
    // L1: spaces at the line's end are at its level.
    for (qsizetype i = n - 1; i >= 0 && QChar::direction(char32_t(points[i])) == QChar::DirWS; --i)
        levels[i] = rtl ? 1 : 0;
    // L2: from the highest level down to the lowest odd one, every run at that level or above is reversed.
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

Qt::LayoutDirection pieceDirection(const QString& text) {
    return TextRecognition::hasArabic(text) ? Qt::RightToLeft : Qt::LeftToRight;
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
