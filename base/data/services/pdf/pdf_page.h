#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvesk {

// Page coordinates are PDF units (1/72 inch) from the page's top-left corner, the vertical axis pointing
// down, so top < bottom for anything of positive height and sorting by top gives reading order.

// One visible character and its loose box.
struct PdfGlyph {
    QString text;  // one code point
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const PdfGlyph&) const = default;
};

// One vertical ruling line.
struct PdfRule {
    double x = 0;
    double top = 0;
    double bottom = 0;

    bool operator==(const PdfRule&) const = default;
};

// The characters (in the library's order) and vertical rules (in content order) of one page. A page
// that could not be loaded is empty but keeps its place, so page numbers stay aligned with the file,
// and is marked unreadable, so the user hears of it.
struct PdfPage {
    QList<PdfGlyph> glyphs;
    QList<PdfRule> rules;
    bool unreadable = false;
};

// A page drawn on opaque white: width x height pixels, rows top to bottom without padding, four bytes a
// pixel in the order blue, green, red, and a fourth byte that is always opaque.
struct PdfPageImage {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

}  // namespace tarvesk
