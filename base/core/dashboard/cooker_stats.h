#pragma once

#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/sessions/target_book.h"
#include "base/core/trucks/plan_rules.h"

#include <QDate>
#include <QList>

#include <optional>

namespace tarvesk {

// One machine's figures over a span.
struct CookerFigures {
    Machine machine{};
    int runs = 0;
    double runsPerDay = 0;
    std::optional<int> avgDryingMinutes{};  // ended normal runs with a drying phase
    std::optional<TargetRange> dryingRange{};
    std::optional<int> avgGapMinutes{};  // idle time between runs of one production day

    bool operator==(const CookerFigures&) const = default;
};

// One line of the pause log.
struct PauseLogEntry {
    std::optional<Machine> machine{};  // none when the session's machine is not listed
    int minutes = 0;
    PhasePause pause{};

    bool operator==(const PauseLogEntry&) const = default;
};

// The cook sessions of a span summed up per machine. A pure function of its inputs.
struct CookerStats {
    QList<CookerFigures> figures{};  // listed machines that ran or are active, in list order
    int normalRuns = 0;
    int roastingRuns = 0;
    QList<PauseLogEntry> pauses{};  // newest pause first

    // now is the server-corrected clock in ms; today the production date, which cuts a span running
    // into the future.
    static CookerStats compute(const QList<Machine>& machines, qint64 now, const QList<CookSession>& sessions,
                               const DayRange& span, const TargetBook& targets, const QDate& today);

    double roastingShare() const;
};

}  // namespace tarvesk
