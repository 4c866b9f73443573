/*
 * Builds one day of sessions through nested loops over machines, sessions, phases and pauses,
 * awaiting one insert per row. Each level derives its id and times from the level above, so the
 * same day and shape give the same ids and offsets on each run. The code neither opens nor commits
 * a transaction; grouping the inserts is up to the caller, as the sessions benchmark does with one
 * transaction per day.
 */
#pragma once

// Finished cook sessions written straight into the synced database, a production day at a time: every
// machine ("machine-<m>") runs its sessions one after the other from 07:00, each with the five phases
// of a normal session of 20 minutes and pauses of 3 minutes inside each phase.

#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace tarvesk::bench {

// The defaults give 16 rows per session (1 session, 5 phases, 10 pauses), so 240 sessions make
// 3,840 inserts.
struct SessionDay {
    int machines = 20;
    int sessionsPerMachine = 12;
    // At most 2 fits the fixed spacing: a third pause would run from minute 18 to 21 of a
    // 20-minute phase.
    int pausesPerPhase = 2;
};

// Tied to the phase names and to the 100-minute session length (5 x 20) written out below; raising
// it alone leaves null names at the array's end.
inline constexpr int kPhasesPerSession = 5;

inline QCoro::Task<void> fillSessionDay(AppDatabase tx, QDate day, SessionDay shape) {
    constexpr qint64 kMinute = 60'000;
    const char* const kPhases[kPhasesPerSession] = {"loading", "boiling", "pressurizing", "drying", "unloading"};

    const QString iso = day.toString(Qt::ISODate);
    // 07:00 is local time, so the stored milliseconds depend on the system's time zone.
    const qint64 dayStart = QDateTime(day, QTime(7, 0)).toMSecsSinceEpoch();
    for (int m = 0; m < shape.machines; ++m) {
        for (int s = 0; s < shape.sessionsPerMachine; ++s) {
            // The date in the id keeps different days apart in one database; filling the same day
            // twice repeats the ids.
            const QString sessionId = QStringLiteral("%1-m%2-s%3").arg(iso).arg(m).arg(s);
            // Machines start a minute apart. Machine 19's session 11 starts 1,119 minutes after
            // 07:00, at 01:39 the next day, yet keeps this day's production date.
            const qint64 start = dayStart + s * 100 * kMinute + m * kMinute;
            const QVariantList session{sessionId,
                                       QStringLiteral("machine-%1").arg(m),
                                       iso,
                                       QStringLiteral("K%1_%2").arg(m).arg(s),
                                       qlonglong(start),
                                       qlonglong(start + 100 * kMinute),
                                       QStringLiteral("user-1")};
            co_await tx.execute(QStringLiteral("INSERT INTO machine_sessions (id, machine_id, session_type, "
                                               "production_date, batch_label, started_at, ended_at, started_by, "
                                               "conflict_status, notes) VALUES (?, ?, 'normal', ?, ?, ?, ?, ?, "
                                               "'none', '')"),
                                session);
            for (int p = 0; p < kPhasesPerSession; ++p) {
                const QString phaseId = sessionId + QStringLiteral("-p%1").arg(p);
                const qint64 phaseStart = start + p * 20 * kMinute;
                const QVariantList phase{phaseId, sessionId, QString::fromLatin1(kPhases[p]), qlonglong(phaseStart),
                                         qlonglong(phaseStart + 20 * kMinute)};
                co_await tx.execute(QStringLiteral("INSERT INTO machine_phases (id, session_id, phase, started_at, "
                                                   "ended_at, started_by) VALUES (?, ?, ?, ?, ?, 'user-1')"),
                                    phase);
                for (int z = 0; z < shape.pausesPerPhase; ++z) {
                    // Pauses begin 8 minutes apart from minute 2: 2 to 5, then 10 to 13.
                    const qint64 pausedAt = phaseStart + (2 + z * 8) * kMinute;
                    const QVariantList pause{phaseId + QStringLiteral("-z%1").arg(z), phaseId, qlonglong(pausedAt),
                                             qlonglong(pausedAt + 3 * kMinute)};
                    co_await tx.execute(QStringLiteral("INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at, "
                                                       "reason, note) VALUES (?, ?, ?, ?, 'power_cut', '')"),
                                        pause);
                }
            }
        }
    }
}

}  // namespace tarvesk::bench
