/*
 * Measures a phase's net time against a limit in minutes, taken from the settings or from the
 * usual range.
 */
#include "base/core/sessions/phase_progress.h"

#include "base/core/utils/date_utils_x.h"

#include <algorithm>

namespace tarvesk {

namespace {

double clampedFraction(qint64 net, qint64 limit) {
    // A zero limit counts as reached, which also avoids dividing by zero.
    if (limit == 0) return 1;
    return std::clamp(static_cast<double>(net) / static_cast<double>(limit), 0.0, 1.0);
}

}  // namespace

PhaseProgress PhaseProgress::of(const SessionPhase& phase, qint64 now, int boilingAlertMinutes,
                                int pressurizingAlertMinutes, const std::optional<TargetRange>& range) {
    const qint64 net = phase.netMs(now);
    if (phase.phase == CookPhase::boiling || phase.phase == CookPhase::pressurizing) {
        const int minutes = phase.phase == CookPhase::boiling ? boilingAlertMinutes : pressurizingAlertMinutes;
        const qint64 limit = minutes * kMsPerMinute;
        // Due begins exactly at the limit: with 30 minutes set, a net time of 15 gives 0.5 and 30
        // gives 1 and due.
        return {.fraction = clampedFraction(net, limit), .over = false, .due = net >= limit};
    }
    if (!range) return {};
    const qint64 limit = range->max * kMsPerMinute;
    // Exactly at the maximum is not yet over.
    return {.fraction = clampedFraction(net, limit), .over = net > limit, .due = false};
}

}  // namespace tarvesk
