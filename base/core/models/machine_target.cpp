/*
 * Converts a machine's range of minutes between a database row and the list of columns to write,
 * with the enums stored as text codes.
 */
#include "base/core/models/machine_target.h"

namespace tarvesk {

// A null or unknown code falls back without an error: session_type to normal, phase to boiling,
// source to seed. Nothing checks that the minimum is below the maximum.
MachineTarget MachineTarget::fromMap(const QVariantMap& row) {
    return MachineTarget{
        .machineId = rows::requiredText(row, "machine_id"),
        .sessionType = sessionTypeFromDb(rows::textOr(row, "session_type", {})),
        .phase = cookPhaseFromDb(rows::textOr(row, "phase", {})),
        .minMinutes = rows::integer(row, "min_minutes"),
        .maxMinutes = rows::integer(row, "max_minutes"),
        .source = targetSourceFromDb(rows::textOr(row, "source", {})),
    };
}

ColumnValues MachineTarget::toMap() const {
    return {
        {QStringLiteral("machine_id"), machineId},   {QStringLiteral("session_type"), toDb(sessionType)},
        {QStringLiteral("phase"), toDb(phase)},      {QStringLiteral("min_minutes"), minMinutes},
        {QStringLiteral("max_minutes"), maxMinutes}, {QStringLiteral("source"), toDb(source)},
    };
}

}  // namespace tarvesk
