#pragma once

#include "base/core/sessions/target_book.h"
#include "base/core/models/cook_session.h"

#include <optional>

namespace tarvesk {

// How far a running phase has come: boiling and pressurizing against their alert minutes, any other
// phase against the maximum of its usual range.
struct PhaseProgress {
    std::optional<double> fraction;  // 0..1; none when there is nothing to measure against
    bool over = false;               // the net time has passed the usual maximum
    bool due = false;                // boiling or pressurizing has reached its alert minutes

    // The two alert minutes are the plant settings; range is the book's answer for the session's machine,
    // type and this phase.
    static PhaseProgress of(const SessionPhase& phase, qint64 now, int boilingAlertMinutes,
                            int pressurizingAlertMinutes, const std::optional<TargetRange>& range);

    bool operator==(const PhaseProgress&) const = default;
};

}  // namespace tarvesk
