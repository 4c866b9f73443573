#pragma once

#include "base/core/models/truck_import.h"
#include "base/data/services/source_table.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

// Turns truck schedules, already reduced to rows of cells, into imported trucks. Three shapes are
// read: one truck per row, days across a header row, days down one column. Content it cannot read gives
// a warning, never a failure. Pure computation: `now` is the one clock reading every date decision uses
// (the current time when not given). `earlierWarnings`, found while reducing the file to tables, come
// first and count against the limit.
struct TruckTableReader {
    static TruckImport read(const QList<SourceTable>& tables, const ImportStatusNames& statusNames,
                            const QDateTime& now = {}, const QStringList& earlierWarnings = {});

    // A cell as text: nothing is empty, a date is "y-m-d" without zero padding, a text is trimmed.
    static QString text(const SourceCell& cell);
    // The text of a row's cell; empty past the row's end.
    static QString textAt(const SourceRow& row, qsizetype index);
    static QStringList texts(const SourceRow& row);
    static bool isEmptyRow(const SourceRow& row);

    // How far down a table its header row may stand.
    static constexpr qsizetype headerRowsScanned = 15;
    // The first of the table's first headerRowsScanned rows whose texts `isHeader` accepts; -1 when none is.
    static qsizetype headerRow(const SourceTable& table, const std::function<bool(const QStringList&)>& isHeader);
};

// Collects warnings for the user, at most TruckImport::maxWarnings lines: when there are more, the last
// line tells how many were not shown.
class ImportWarnings {
public:
    void add(const QString& warning);
    QStringList lines() const;

private:
    QStringList kept_;
    int dropped_ = 0;
};

}  // namespace tarvesk
