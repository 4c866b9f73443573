/*
 * Checks how far along a phase is, given its elapsed time and either fixed alert minutes or the
 * usual time range. Boiling and pressurizing are measured against alert minutes and can become
 * due; the other phases tested here use the range's maximum and can go over. Each case sets its
 * time relative to one fixed start and compares the fraction and both flags.
 */
#include "base/core/sessions/phase_progress.h"

#include "base/core/utils/date_utils_x.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// A fixed start time keeps the results independent of the clock.
constexpr qint64 kStartedAt = 1'700'000'000'000;

SessionPhase running(CookPhase kind, QList<PhasePause> pauses = {}) {
    return SessionPhase{.id = "ph", .sessionId = "s", .phase = kind, .startedAt = kStartedAt, .pauses = std::move(pauses)};
}

TEST(PhaseProgressTest, AgainstAlertMinutesOrTheUsualMaximum) {
    // The second number, 60, is the maximum that the fractions below are measured against.
    const TargetRange dryingRange{40, 60, 50, TargetSource::seed};
    struct Case {
        const char* what;
        SessionPhase phase;
        qint64 elapsed;
        std::optional<TargetRange> range;
        PhaseProgress expected;
    };
    // Fractions stay between 0 and 1: 30 minutes of boiling against 15 still give 1, and a time
    // before the start gives 0. due is set on reaching the alert minutes, but over needs at least
    // 1 ms beyond the maximum. A closed pause is subtracted, so 15 - 5 = 10 minutes give 10/15. A
    // maximum of 0 counts as full at once, since there is nothing to divide by.
    const QList<Case> cases{
        {"boiling at its alert minutes is due",
         running(CookPhase::boiling),
         15 * kMsPerMinute,
         std::nullopt,
         {1.0, false, true}},
        {"boiling a minute before", running(CookPhase::boiling), 14 * kMsPerMinute, std::nullopt, {14.0 / 15, false, false}},
        {"boiling ignores a range", running(CookPhase::boiling), 30 * kMsPerMinute, dryingRange, {1.0, false, true}},
        {"pressurizing uses its own minutes",
         running(CookPhase::pressurizing),
         15 * kMsPerMinute,
         std::nullopt,
         {0.75, false, false}},
        {"pauses do not count",
         running(CookPhase::boiling,
                 {PhasePause{.id = "p", .phaseId = "ph", .pausedAt = kStartedAt, .resumedAt = kStartedAt + 5 * kMsPerMinute}}),
         15 * kMsPerMinute,
         std::nullopt,
         {10.0 / 15, false, false}},
        {"drying without a range", running(CookPhase::drying), 90 * kMsPerMinute, std::nullopt, {std::nullopt, false, false}},
        {"drying at exactly the maximum", running(CookPhase::drying), 60 * kMsPerMinute, dryingRange, {1.0, false, false}},
        {"drying one ms past the maximum",
         running(CookPhase::drying),
         60 * kMsPerMinute + 1,
         dryingRange,
         {1.0, true, false}},
        {"drying halfway", running(CookPhase::drying), 30 * kMsPerMinute, dryingRange, {0.5, false, false}},
        {"before the start", running(CookPhase::drying), -kMsPerMinute, dryingRange, {0.0, false, false}},
        {"zero maximum, no time yet",
         running(CookPhase::loading),
         0,
         TargetRange{0, 0, 0, TargetSource::manual},
         {1.0, false, false}},
        {"zero maximum is over at once",
         running(CookPhase::loading),
         1,
         TargetRange{0, 0, 0, TargetSource::manual},
         {1.0, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 15 and 20 are the alert minutes for boiling and pressurizing, so 15 minutes of
        // pressurizing give 15/20 = 0.75.
        const PhaseProgress got = PhaseProgress::of(c.phase, kStartedAt + c.elapsed, 15, 20, c.range);
        // Both sides must agree on having a fraction before either is dereferenced. Drying without
        // a range has none, which is not the same as 0.
        ASSERT_EQ(got.fraction.has_value(), c.expected.fraction.has_value());
        if (got.fraction) {
            EXPECT_DOUBLE_EQ(*got.fraction, *c.expected.fraction);
        }
        EXPECT_EQ(got.over, c.expected.over);
        EXPECT_EQ(got.due, c.expected.due);
    }
}

}  // namespace
}  // namespace tarvesk
