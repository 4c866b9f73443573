#pragma once

#include "base/data/services/source_table.h"

#include <QByteArray>
#include <QList>

#include <cstddef>

namespace tarvesk {

// Reads every sheet of an xlsx workbook into a source table: shared and inline strings, dates by the
// cell's number format (1900 or 1904 date system), cached values of formulas, rows and cells placed by
// their references (gaps padded with nothing). Anything that is not a readable workbook, or is larger
// than the limits below, raises ImportFileException with the spreadsheet message.
struct XlsxReader {
    static constexpr std::size_t maxEntryBytes = std::size_t{64} << 20;   // one uncompressed part
    static constexpr std::size_t maxTotalBytes = std::size_t{256} << 20;  // all parts read together
    static constexpr qsizetype maxCells = 2'000'000;                      // padding counted
    static constexpr int maxColumns = 16384;
    static constexpr int maxRows = 1'048'576;

    static QList<SourceTable> read(const QByteArray& bytes);
};

}  // namespace tarvesk
