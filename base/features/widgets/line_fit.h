#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>

namespace tarvesk {

// Tells cheaply whether a text surely fits on one line of a font: its words' widths, each measured once
// and kept, added up with the spaces between them. Measuring a whole text shapes it afresh each time,
// which a list of thousands of rows, each a new text, feels; its words repeat from row to row. A text
// near the edge is not sure: the caller measures it whole.
class LineFit {
public:
    explicit LineFit(const QFont& font);

    bool surelyFits(const QString& text, int room);

private:
    // Kept widths before they are measured afresh.
    static constexpr qsizetype kMaxKeptWords = 20'000;

    QFontMetrics metrics_;
    int space_;
    QHash<QString, int> words_;
};

}  // namespace tarvesk
