#pragma once

#include "base/core/models/row_values.h"
#include "base/core/models/session_enums.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// Instants are milliseconds since the epoch on the server-corrected clock. The derived times take
// "now" from the caller and never read a clock. Every field has an initializer, so that a record can be
// built with designated initializers naming only what matters.

// One pause inside a phase (table phase_pauses).
struct PhasePause {
    QString id{};
    QString phaseId{};
    qint64 pausedAt = 0;
    std::optional<qint64> resumedAt{};  // none while the pause is open
    PauseReason reason = PauseReason::other;
    QString note{};

    // Fails with RecordFormatError when a column the record reads holds the wrong type.
    static PhasePause fromMap(const QVariantMap& row);
    static PhasePause fromRow(const PlainRow& row);

    bool operator==(const PhasePause&) const = default;
};

// One phase of a session (table machine_phases) with its pauses in load order.
struct SessionPhase {
    QString id{};
    QString sessionId{};
    CookPhase phase = CookPhase::boiling;
    qint64 startedAt = 0;
    std::optional<qint64> endedAt{};  // none while the phase runs
    std::optional<QString> startedBy{};
    QList<PhasePause> pauses{};

    // Fails with RecordFormatError when a column the record reads holds the wrong type.
    static SessionPhase fromMap(const QVariantMap& row, QList<PhasePause> pauses);
    static SessionPhase fromRow(const PlainRow& row, QList<PhasePause> pauses);

    // From the start to the end (now while running); never negative.
    qint64 totalMs(qint64 now) const;
    // Every pause cut to the phase's span, summed without merging overlaps, capped at totalMs.
    qint64 pausedMs(qint64 now) const;
    qint64 netMs(qint64 now) const;
    // The first pause without a resumption while the phase runs; none once the phase has ended.
    std::optional<PhasePause> openPause() const;

    bool operator==(const SessionPhase&) const = default;
};

// One run of one machine (table machine_sessions) with its phases in load order.
struct CookSession {
    QString id{};
    QString machineId{};
    SessionType sessionType = SessionType::normal;
    QString batchLabel{};
    QDate productionDate{};
    qint64 startedAt = 0;
    std::optional<qint64> endedAt{};  // none while the session runs
    std::optional<QString> startedBy{};
    std::optional<QString> endedBy{};
    ConflictStatus conflictStatus = ConflictStatus::none;
    std::optional<QString> conflictWith{};
    std::optional<Resolution> resolution{};
    QString notes{};
    QList<SessionPhase> phases{};

    // Fails with RecordFormatError when a column the record reads holds the wrong type or
    // production_date is no ISO date.
    static CookSession fromMap(const QVariantMap& row, QList<SessionPhase> phases);
    static CookSession fromRow(const PlainRow& row, QList<SessionPhase> phases);

    qint64 totalMs(qint64 now) const;
    // The phases' net times at the session's end once it has ended, else at now.
    qint64 netMs(qint64 now) const;
    // The last phase without an end; none when every phase has ended.
    std::optional<SessionPhase> currentPhase() const;
    // The pauses of all phases, phase by phase.
    QList<PhasePause> pauses() const;
    // Not flagged, and not resolved as a mistake or as swapped. Statistics, usual times and the machine
    // cards all count sessions by this one test.
    bool countsInStats() const;

    bool operator==(const CookSession&) const = default;
};

}  // namespace tarvesk
