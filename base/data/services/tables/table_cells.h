#pragma once

#include "base/core/models/export_table.h"
#include "base/core/utils/fmt.h"

#include <QString>

namespace tarvesk::TableCells {

inline ExportCell text(const QString& text, bool bold = false, CellTone tone = CellTone::none) {
    ExportCell cell;
    cell.text = text;
    cell.bold = bold;
    cell.tone = tone;
    return cell;
}

// The count as text and as value.
inline ExportCell number(qint64 n) {
    ExportCell cell = text(QString::number(n));
    cell.value = n;
    return cell;
}

// The amount as Fmt writes it, with the amount itself as value.
inline ExportCell amount(double value, bool bold = false) {
    ExportCell cell = text(Fmt::amount(value), bold);
    cell.value = value;
    return cell;
}

}  // namespace tarvesk::TableCells
