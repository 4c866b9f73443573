#pragma once

#include "base/core/models/reference_enums.h"
#include "base/core/models/row_values.h"
#include "base/core/models/session_enums.h"

#include <QString>
#include <QVariantMap>

namespace tarvesk {

// A stored range of minutes for one phase of one session type on one machine (table
// machine_targets). The row's id is not kept.
struct MachineTarget {
    QString machineId;
    SessionType sessionType = SessionType::normal;
    CookPhase phase = CookPhase::boiling;
    int minMinutes = 0;
    int maxMinutes = 0;
    TargetSource source = TargetSource::seed;

    // Fails with RecordFormatError when machine_id is missing or a text column holds another type.
    static MachineTarget fromMap(const QVariantMap& row);

    // machine_id, session_type, phase, min_minutes, max_minutes, source.
    ColumnValues toMap() const;

    bool operator==(const MachineTarget&) const = default;
};

}  // namespace tarvesk
