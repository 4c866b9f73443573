/*
 * Formats an imported truck as one braced line, with a dash for a missing status.
 */
#pragma once

// Readable GoogleTest output for imported trucks.

#include "base/core/models/truck_import.h"

#include <ostream>

namespace tarvesk {

inline void PrintTo(const ImportedTruck& t, std::ostream* os) {
    // Indexed by kind's integer value, so the order must match the enum's.
    static const char* kinds[] = {"open", "done", "cancelled"};
    *os << "{" << t.clientName.toStdString() << ", " << t.date.toString(Qt::ISODate).toStdString() << ", "
        << kinds[int(t.kind)] << ", status " << (t.statusName ? t.statusName->toStdString() : "-") << ", notes \""
        << t.notes.toStdString() << "\", plate \"" << t.plate.toStdString() << "\"}";
}

}  // namespace tarvesk
