#pragma once

#include "base/core/models/session_enums.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace tarvesk {

// The production day and the batch label of sessions. Callers pass local date-times; nothing here reads
// a clock.
namespace SessionRules {

// The plant's day starts at dayStartHour (0..23), not at midnight: an instant before that hour belongs
// to the previous calendar day. Calendar arithmetic, so a day with a clock change is still one day.
QDate productionDate(const QDateTime& local, int dayStartHour);

// The trimmed machine code, "_Roast" for a roasting session, "_" and the start as yyyyMMdd-HHmm,
// e.g. "K2_Roast_20250307-0605".
QString batchLabel(const QString& machineCode, SessionType type, const QDateTime& localStart);

}  // namespace SessionRules

}  // namespace tarvesk
