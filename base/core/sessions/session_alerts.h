#pragma once

#include "base/core/sessions/target_book.h"
#include "base/core/models/app_settings.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

enum class AlertKind { boilingDone, pressurizingDone, dryingSoon, nearlyDone, overTime };

// Alarm kinds ring on the alarm channel, for the phase's starter only; the others are quiet notices on
// the stopwatch channel for everyone.
bool isAlarm(AlertKind kind);
// "boilingDone", "pressurizingDone", ...: part of the notification key.
QString alertKindName(AlertKind kind);

struct PlannedAlert {
    QString sessionId{};
    AlertKind kind = AlertKind::boilingDone;
    int repeat = 0;     // 0 for the alert itself, 1 and 2 for its reminders
    qint64 fireAt = 0;  // ms on the server-corrected clock
    QString title{};
    QString body{};

    // sessionId + "|" + kind name, then "|" + repeat for a reminder.
    QString key() const;
    // The notification id: 32-bit FNV-1a of the key's UTF-16 code units, kept to 31 bits (0..2^31-1).
    // The same session, kind and repeat always give the same id.
    int id() const;

    bool operator==(const PlannedAlert&) const = default;
};

using MachinesById = QHash<QString, Machine>;

struct SessionAlerts {
    // The alerts still to come for the running sessions at now, in planning order. Sessions that are
    // flagged, settled as a mistake or swapped, paused or without a running phase get none; alarm kinds
    // only for phases the user started (every phase when there is no user).
    static QList<PlannedAlert> plan(const MachinesById& machinesById, qint64 now, const QList<CookSession>& running,
                                    const AppSettings& settings, const TargetBook& targets,
                                    const std::optional<QString>& userId);
};

}  // namespace tarvesk
