#pragma once

#include "base/data/services/pdf/pdf_page.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvesk {

// What a reader sees on a PDF page that has only characters with boxes and, sometimes, ruling lines.
// Pure functions, safe on any thread.
struct PdfTableLayout {
    // The rows of the page's table as cell texts, every row as long as the number of columns found (from
    // the vertical rules, else from the white space between words). On an Arabic page cell 0 is the
    // rightmost column. A line that fills one cell only, right under the row above, continues that cell.
    static QList<QStringList> grid(const PdfPage& page);

    // The page's text as visual lines from the top down; Arabic words right to left, runs of Latin words
    // and numbers left to right.
    static QStringList textLines(const PdfPage& page);

    // Arabic presentation forms to base letters (lam-alef to its two letters), tatweel removed.
    static QString normalizeArabic(const QString& text);
};

}  // namespace tarvesk
