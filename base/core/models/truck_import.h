#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvesk {

// The state of a truck read from an imported table.
enum class ImportedKind { open, done, cancelled };

// The delivery status names of the plant, each with the state it stands for; the readers recognise
// these words in the cells of an imported table.
using ImportStatusNames = QMap<QString, ImportedKind>;

// One truck read from an imported table.
struct ImportedTruck {
    QString clientName;  // as written in the table, trimmed
    QDate date;
    ImportedKind kind = ImportedKind::open;
    std::optional<QString> statusName;  // the plant's own status name that matched the cell, if one did
    QString notes;
    QString plate;  // truck, plate or driver column; empty when none

    bool operator==(const ImportedTruck&) const = default;
};

// What an imported table gave: the trucks sorted by day (same-day trucks in reading order) and short
// Arabic warnings about rows and tables that were left out (at most twenty, see TruckImport::maxWarnings).
struct TruckImport {
    static constexpr int maxWarnings = 20;

    QList<ImportedTruck> trucks;
    QStringList warnings;

    bool operator==(const TruckImport&) const = default;
};

}  // namespace tarvesk
