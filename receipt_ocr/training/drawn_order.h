#pragma once

#include <QString>
#include <QTextLayout>

namespace tarvesk {

// The order, left to right, in which Qt draws a piece of text with no Arabic letter laid out left to
// right: the visual-order label of such a piece. Latin letters and European digits keep their order, but
// Arabic-Indic numbers joined by a hyphen or a space are laid out right to left ("٢٥-٥-٢٠٢٦" is drawn
// "٢٠٢٦-٥-٢٥"): the bidi algorithm takes a neutral between two Arabic numbers as right to left, while a
// single comma, point, slash or colon between them joins them into one number.
QString drawnOrder(const QString& text);

// Lays the layout's text out on one line of unbounded width in the given direction, as the renderer draws
// each piece.
QTextLine layOutOneLine(QTextLayout& layout, Qt::LayoutDirection direction);

}  // namespace tarvesk
