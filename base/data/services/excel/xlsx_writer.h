#pragma once

#include "base/core/models/export_table.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvesk {

// Writes export tables into one xlsx workbook, one right-to-left sheet per sheet name: the title, an
// optional subtitle, a styled header row, typed and coloured cells, notes and sized columns.
struct XlsxWriter {
    static QByteArray encode(const QList<ExportTable>& tables);

    // A name the workbook accepts: the characters []:*?/\ replaced, apostrophes trimmed from the ends,
    // cut at a character boundary to 31 UTF-16 units, and different from every name taken (letter case
    // ignored, as the spreadsheet programs compare them).
    static QString validSheetName(const QString& wanted, const QStringList& taken);
};

}  // namespace tarvesk
