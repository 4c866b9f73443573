#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <variant>

namespace tarvesk {

// One cell of an imported table: nothing, a text (numbers arrive as their text) or a date and time.
using SourceCell = std::variant<std::monostate, QString, QDateTime>;
using SourceRow = QList<SourceCell>;

// A table read from an import file, reduced to rows of cell values; rows may differ in length. The name
// labels messages: «الورقة "…"» for a sheet, «صفحة N» for a run of PDF pages.
struct SourceTable {
    QString name;
    QList<SourceRow> rows;
};

}  // namespace tarvesk
