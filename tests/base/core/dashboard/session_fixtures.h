#pragma once

#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/models/machine_target.h"
#include "tests/support/scoped_zone.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// Small builders for the cooker statistics tests: plain values, no database.
namespace tarvesk::test {

inline constexpr qint64 minute = 60'000;
// 2024-03-12 08:00 UTC; only differences of instants matter to these tests.
inline constexpr qint64 t0 = 1'710'230'400'000;

inline QDate isoDay(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

inline Machine machine(const QString& id, bool active = true, const QString& name = {}) {
    return Machine{.id = id, .code = id, .nameAr = name, .sortOrder = 0, .active = active};
}

inline MachineTarget manualTarget(const QString& machineId, SessionType type, CookPhase phase, int min, int max) {
    return MachineTarget{machineId, type, phase, min, max, TargetSource::manual};
}

inline PhasePause pause(qint64 at, std::optional<qint64> resumed, PauseReason reason = PauseReason::other) {
    return PhasePause{.id = "pause", .phaseId = "ph", .pausedAt = at, .resumedAt = resumed, .reason = reason};
}

// A phase from `start` lasting `minutes` (running when minutes is none).
inline SessionPhase phase(CookPhase kind, qint64 start, std::optional<double> minutes, QList<PhasePause> pauses = {}) {
    SessionPhase p{.id = "ph", .sessionId = "s", .phase = kind, .startedAt = start, .pauses = std::move(pauses)};
    if (minutes) p.endedAt = start + qint64(*minutes * minute);
    return p;
}

struct RunSpec {
    QString machineId = {};
    QDate day = {};
    qint64 start = t0;
    SessionType type = SessionType::normal;
    // The phases in order, each starting where the previous ended; the session ends with the last
    // unless that one runs.
    QList<std::pair<CookPhase, std::optional<double>>> phases = {};
    QList<PhasePause> pauses = {};  // all in the last phase
    ConflictStatus conflict = ConflictStatus::none;
    std::optional<Resolution> resolution = std::nullopt;
};

inline CookSession run(const RunSpec& spec) {
    CookSession s{.id = spec.machineId + QString::number(spec.start),
                  .machineId = spec.machineId,
                  .sessionType = spec.type,
                  .productionDate = spec.day,
                  .startedAt = spec.start,
                  .conflictStatus = spec.conflict,
                  .resolution = spec.resolution};
    qint64 at = spec.start;
    for (qsizetype i = 0; i < spec.phases.size(); ++i) {
        const auto& [kind, minutes] = spec.phases[i];
        const bool last = i == spec.phases.size() - 1;
        s.phases.append(phase(kind, at, minutes, last ? spec.pauses : QList<PhasePause>{}));
        if (minutes) at += qint64(*minutes * minute);
    }
    if (!s.phases.isEmpty() && s.phases.last().endedAt) s.endedAt = s.phases.last().endedAt;
    return s;
}

// An ended normal run of one drying phase of `minutes`.
inline CookSession drying(const QString& machineId, const QDate& day, qint64 start, double minutes) {
    return run({.machineId = machineId, .day = day, .start = start, .phases = {{CookPhase::drying, minutes}}});
}

}  // namespace tarvesk::test
