#pragma once

#include <QString>
#include <QTextLayout>

namespace tarvesk {

// The order, left to right, in which Qt draws a piece of text laid out on one line in the given direction
// (the bidi algorithm for a line without embeddings): the piece's visual-order label. Arabic letters run right
// to left, Latin ones left to right; inside Arabic text "EGP 855.00" keeps its order and "29 Mar 2025" is
// drawn "Mar 2025 29" (a number after an Arabic word counts as an Arabic one); Arabic-Indic numbers joined
// by a hyphen or a space run right to left ("٢٥-٥-٢٠٢٦" is drawn "٢٠٢٦-٥-٢٥"), while a single comma, point,
// slash or colon between two numbers joins them into one.
QString drawnOrder(const QString& text, Qt::LayoutDirection direction);

// The direction a receipt lays a piece out in: right to left when it holds an Arabic letter.
Qt::LayoutDirection pieceDirection(const QString& text);

// Lays the layout's text out on one line of unbounded width in the given direction, as the renderer draws
// each piece.
QTextLine layOutOneLine(QTextLayout& layout, Qt::LayoutDirection direction);

}  // namespace tarvesk
