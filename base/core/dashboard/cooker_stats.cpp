/*
 * Sums up the counted sessions of a span in two passes. The first goes by machine and gives each
 * one's runs, drying average and gap average; the second goes by session and fills the pause log
 * and the totals by session type. The second pass therefore also covers sessions whose machine is
 * not listed, so the totals can exceed the sum of the machines' runs.
 */
#include "base/core/dashboard/cooker_stats.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/dashboard/stats_range.h"

#include <algorithm>

namespace tarvesk {

namespace {

// None for an empty list, which tells "nothing measured" from an average of 0 and avoids dividing
// by zero.
std::optional<int> averageMinutes(const QList<qint64>& ms) {
    if (ms.isEmpty()) return std::nullopt;
    qint64 sum = 0;
    for (const qint64 value : ms) sum += value;
    // Averages the milliseconds first and rounds once: 80'000 and 100'000 give 90'000, which is 2
    // minutes.
    return int(SessionFigures::roundedMinutes(sum / ms.size()));
}

}  // namespace

CookerStats CookerStats::compute(const QList<Machine>& machines, qint64 now, const QList<CookSession>& sessions,
                                 const DayRange& span, const TargetBook& targets, const QDate& today) {
    CookerStats stats;
    const QList<const CookSession*> counted = SessionFigures::counted(sessions, span);
    const int days = spanDaysSoFar(span, today);
    const QHash<QString, QList<const CookSession*>> runsByMachine = SessionFigures::runsByMachine(counted);
    const QHash<QString, const Machine*> machinesById = SessionFigures::machinesById(machines);

    for (const Machine& machine : machines) {
        const QList<const CookSession*> runs = runsByMachine.value(machine.id);
        // An inactive machine still gets its row when it ran in the span; an active one without
        // runs gets a row of zeros.
        if (runs.isEmpty() && !machine.active) continue;

        QList<qint64> drying;
        for (const CookSession* each : runs) {
            const CookSession& run = *each;
            // A run still going would pull the average down with its unfinished drying time.
            if (run.sessionType != SessionType::normal || !run.endedAt) continue;
            if (const SessionPhase* phase = SessionFigures::lastPhase(run, CookPhase::drying)) {
                drying.append(phase->netMs(*run.endedAt));
            }
        }
        QList<qint64> gaps = SessionFigures::gapsMs(runs);
        // Overlapping or touching runs leave no idle time, so they must not lower the average.
        gaps.removeIf([](qint64 gap) { return gap <= 0; });

        // The days are those elapsed so far and at least 1, so the division is always defined: 6
        // runs by the third day of a week make 2 per day.
        stats.figures.append(CookerFigures{
            .machine = machine,
            .runs = int(runs.size()),
            .runsPerDay = double(runs.size()) / days,
            .avgDryingMinutes = averageMinutes(drying),
            .dryingRange = SessionFigures::usualTime(targets, machine.id, SessionType::normal, CookPhase::drying),
            .avgGapMinutes = averageMinutes(gaps),
        });
    }

    for (const CookSession* each : counted) {
        const CookSession& session = *each;
        const Machine* machine = machinesById.value(session.machineId);
        for (const PhasePause& pause : session.pauses()) {
            stats.pauses.append(PauseLogEntry{
                .machine = machine ? std::optional(*machine) : std::nullopt,
                .minutes = int(SessionFigures::pauseMinutes(pause, now)),
                .pause = pause,
            });
        }
        if (session.sessionType == SessionType::normal) ++stats.normalRuns;
        if (session.sessionType == SessionType::roasting) ++stats.roastingRuns;
    }
    // Pauses were appended session by session, so they need sorting across machines; equal starts
    // keep that order.
    std::stable_sort(stats.pauses.begin(), stats.pauses.end(), [](const PauseLogEntry& a, const PauseLogEntry& b) {
        return a.pause.pausedAt > b.pause.pausedAt;
    });
    return stats;
}

// A fraction from 0 to 1, and 0 when there were no runs: 3 roasting runs beside 9 normal ones give
// 0.25.
double CookerStats::roastingShare() const {
    const int all = normalRuns + roastingRuns;
    return all == 0 ? 0.0 : double(roastingRuns) / all;
}

}  // namespace tarvesk
