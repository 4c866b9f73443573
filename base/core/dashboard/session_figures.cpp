/*
 * Holds the selection, grouping and measuring rules shared by the statistics and the findings, so
 * that both count the same sessions. The usual path is counted, then runsByMachine, then gapsMs,
 * where each step relies on the one before: the pointers lead back into the caller's list, and the
 * gaps need the start order that the grouping sets up. The functions keep no state, and the
 * current time is passed in where it is needed.
 */
#include "base/core/dashboard/session_figures.h"

#include <algorithm>
#include <cmath>

namespace tarvesk {

QList<const CookSession*> SessionFigures::counted(const QList<CookSession>& sessions, const DayRange& span) {
    QList<const CookSession*> result;
    for (const CookSession& session : sessions) {
        const QDate day = session.productionDate;
        // Both ends of the span are included.
        if (session.countsInStats() && span.first <= day && day <= span.last) result.append(&session);
    }
    return result;
}

QList<CookSession> SessionFigures::runsOf(const QList<CookSession>& sessions, const QString& machineId) {
    QList<CookSession> runs;
    for (const CookSession& session : sessions) {
        if (session.machineId == machineId) runs.append(session);
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const CookSession& a, const CookSession& b) { return a.startedAt < b.startedAt; });
    return runs;
}

QHash<QString, QList<const CookSession*>> SessionFigures::runsByMachine(const QList<const CookSession*>& sessions) {
    QHash<QString, QList<const CookSession*>> byMachine;
    for (const CookSession* session : sessions) byMachine[session->machineId].append(session);
    // Sorted per machine after grouping, since the input is in list order; gapsMs would otherwise
    // subtract unrelated starts and ends.
    for (QList<const CookSession*>& runs : byMachine) {
        std::stable_sort(runs.begin(), runs.end(),
                         [](const CookSession* a, const CookSession* b) { return a->startedAt < b->startedAt; });
    }
    return byMachine;
}

QList<qint64> SessionFigures::gapsMs(const QList<const CookSession*>& runs) {
    QList<qint64> gaps;
    for (qsizetype i = 1; i < runs.size(); ++i) {
        const CookSession& earlier = *runs[i - 1];
        const CookSession& later = *runs[i];
        // The production day is compared, not the calendar date, so the pause between two working
        // days is not taken for idle time. A run ended at 10:00 and the next started at 10:45 give
        // 2'700'000 ms; a start at 9:50 gives -600'000, which callers drop.
        if (earlier.endedAt && earlier.productionDate == later.productionDate) {
            gaps.append(later.startedAt - *earlier.endedAt);
        }
    }
    return gaps;
}

std::optional<DryingTime> SessionFigures::dryingTime(const CookSession& session) {
    // Checks the end first because the net time below is taken at that moment.
    if (!session.countsInStats() || session.sessionType != SessionType::normal || !session.endedAt) return std::nullopt;
    const SessionPhase* drying = lastPhase(session, CookPhase::drying);
    if (!drying) return std::nullopt;
    return DryingTime{.machineId = session.machineId, .netMs = drying->netMs(*session.endedAt)};
}

QList<DryingTime> SessionFigures::dryingTimes(const QList<CookSession>& sessions) {
    QList<DryingTime> times;
    for (const CookSession& session : sessions) {
        if (std::optional<DryingTime> time = dryingTime(session)) times.append(*std::move(time));
    }
    return times;
}

qint64 SessionFigures::roundedMinutes(qint64 ms) { return std::llround(double(ms) / 60'000.0); }

qint64 SessionFigures::pauseMinutes(const PhasePause& pause, qint64 now) {
    // Goes by the clock passed in, so a pause still lasting grows with each call made with a later
    // now.
    return roundedMinutes(pause.resumedAt.value_or(now) - pause.pausedAt);
}

std::optional<TargetRange> SessionFigures::usualTime(const TargetBook& targets, const QString& machineId,
                                                     SessionType type, CookPhase phase) {
    std::optional<TargetRange> range = targets.of(machineId, type, phase);
    // Callers can thus treat an unusable range exactly like a missing one.
    if (range && range->max <= 0) return std::nullopt;
    return range;
}

const SessionPhase* SessionFigures::lastPhase(const CookSession& session, CookPhase kind) {
    // A session can hold several phases of one kind, and the latest is the one measured. The
    // pointer refers into the session and is valid only as long as its phase list is unchanged.
    for (auto it = session.phases.crbegin(); it != session.phases.crend(); ++it) {
        if (it->phase == kind) return &*it;
    }
    return nullptr;
}

CookPhase SessionFigures::finalPhaseKind(SessionType type) {
    // Any type other than roasting is measured by its drying phase.
    return type == SessionType::roasting ? CookPhase::roasting : CookPhase::drying;
}

const Machine* SessionFigures::machineById(const QList<Machine>& machines, const QString& id) {
    const auto found = std::find_if(machines.cbegin(), machines.cend(), [&](const Machine& m) { return m.id == id; });
    // Points into the list passed in, so that list must outlive the result.
    return found == machines.cend() ? nullptr : &*found;
}

QHash<QString, const Machine*> SessionFigures::machinesById(const QList<Machine>& machines) {
    QHash<QString, const Machine*> byId;
    // Backwards, so that the first machine of an id is the one kept, as machineById finds it.
    for (auto it = machines.crbegin(); it != machines.crend(); ++it) byId.insert(it->id, &*it);
    return byId;
}

QString SessionFigures::machineLabel(const Machine* machine) {
    // Lets callers pass the result of a lookup without checking it first.
    if (!machine) return {};
    return machine->label();
}

}  // namespace tarvesk
