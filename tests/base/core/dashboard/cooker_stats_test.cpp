#include "base/core/dashboard/cooker_stats.h"
#include "tests/base/core/dashboard/session_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::drying;
using test::isoDay;
using test::machine;
using test::minute;
using test::pause;
using test::run;
using test::t0;

// A Friday-to-Thursday week read on the Wednesday: 6 days so far.
const DayRange week{isoDay("2024-03-08"), isoDay("2024-03-14")};
const QDate wednesday = isoDay("2024-03-13");
const QDate tuesday = isoDay("2024-03-12");

class CookerStatsTest : public ::testing::Test {
protected:
    const QList<Machine> machines{machine("M1"), machine("M2", false), machine("M3"), machine("M4", false)};
    // M3's usual drying time was typed as 0:00-0:00.
    const TargetBook targets{{test::manualTarget("M1", SessionType::normal, CookPhase::drying, 90, 110),
                              test::manualTarget("M3", SessionType::normal, CookPhase::drying, 0, 0)}};
    const qint64 now = t0 + 430 * minute;
};

TEST_F(CookerStatsTest, FiguresPerMachineOverTheCountedRuns) {
    const QList<CookSession> sessions{
        drying("M1", tuesday, t0, 100),
        // 130.5 minutes with a pause of 29.5: 101 net.
        run({.machineId = "M1",
             .day = tuesday,
             .start = t0 + 120 * minute,
             .phases = {{CookPhase::drying, 130.5}},
             .pauses = {pause(t0 + 150 * minute, t0 + 150 * minute + 29 * minute + 30'000)}}),
        run({.machineId = "M1",
             .day = tuesday,
             .start = t0 + 310 * minute + 30'000,
             .type = SessionType::roasting,
             .phases = {{CookPhase::roasting, 30}}}),
        // Still drying, with a pause still open.
        run({.machineId = "M1",
             .day = tuesday,
             .start = t0 + 370 * minute + 30'000,
             .phases = {{CookPhase::drying, std::nullopt}},
             .pauses = {pause(t0 + 400 * minute, std::nullopt)}}),
        run({.machineId = "M1", .day = wednesday, .start = t0 + 1440 * minute, .phases = {{CookPhase::boiling, 40}}}),
        // Left out: flagged, resolved as a mistake, before the span.
        run({.machineId = "M1",
             .day = tuesday,
             .start = t0 + 600 * minute,
             .phases = {{CookPhase::drying, 10}},
             .conflict = ConflictStatus::flagged}),
        run({.machineId = "M1",
             .day = tuesday,
             .start = t0 + 700 * minute,
             .phases = {{CookPhase::drying, 10}},
             .conflict = ConflictStatus::resolved,
             .resolution = Resolution::mistake}),
        drying("M1", isoDay("2024-03-07"), t0 - 1440 * minute, 10),
        drying("M4", tuesday, t0, 60),
        // A machine no longer listed.
        run({.machineId = "gone",
             .day = tuesday,
             .start = t0,
             .phases = {{CookPhase::drying, 20}},
             .pauses = {pause(t0 + 5 * minute, t0 + 6 * minute)}}),
    };

    const CookerStats stats = CookerStats::compute(machines, now, sessions, week, targets, wednesday);

    ASSERT_EQ(stats.figures.size(), 3);  // M2 is inactive and did not run
    const CookerFigures& m1 = stats.figures[0];
    EXPECT_EQ(m1.machine.id, "M1");
    EXPECT_EQ(m1.runs, 5);
    EXPECT_DOUBLE_EQ(m1.runsPerDay, 5.0 / 6);
    EXPECT_EQ(m1.avgDryingMinutes, 101);  // 100 and 101: 100.5 rounds up; running and roasting runs stay out
    EXPECT_EQ(m1.dryingRange, (TargetRange{90, 110, 100, TargetSource::manual}));
    EXPECT_EQ(m1.avgGapMinutes, 37);  // 20, 60 and 30; none after the running one

    EXPECT_EQ(stats.figures[1], (CookerFigures{.machine = machines[2], .runs = 0, .runsPerDay = 0}));
    EXPECT_EQ(stats.figures[2].machine.id, "M4");
    EXPECT_EQ(stats.figures[2].runs, 1);
    EXPECT_EQ(stats.figures[2].avgDryingMinutes, 60);

    EXPECT_EQ(stats.normalRuns, 6);  // every counted run, also of unlisted and inactive machines
    EXPECT_EQ(stats.roastingRuns, 1);
    EXPECT_DOUBLE_EQ(stats.roastingShare(), 1.0 / 7);

    ASSERT_EQ(stats.pauses.size(), 3);
    EXPECT_EQ(stats.pauses[0].pause.pausedAt, t0 + 400 * minute);  // the open one, up to now
    EXPECT_EQ(stats.pauses[0].minutes, 30);
    EXPECT_EQ(stats.pauses[0].machine, machines[0]);
    EXPECT_EQ(stats.pauses[1].minutes, 30);  // 29.5 rounds up
    EXPECT_EQ(stats.pauses[2].minutes, 1);
    EXPECT_EQ(stats.pauses[2].machine, std::nullopt);
}

TEST_F(CookerStatsTest, GapsOnlyBetweenRunsOfOneProductionDay) {
    const QDate wednesdayDay = wednesday;
    QList<CookSession> sessions{
        drying("M1", tuesday, t0, 60),
        drying("M1", tuesday, t0 + 30 * minute, 60),  // starts before the previous one ended
        drying("M1", wednesdayDay, t0 + 600 * minute, 60),
    };
    const auto gap = [&] {
        return CookerStats::compute(machines, now, sessions, week, targets, wednesday).figures[0].avgGapMinutes;
    };
    EXPECT_EQ(gap(), std::nullopt);

    sessions.append(drying("M1", wednesdayDay, t0 + 675 * minute, 60));
    EXPECT_EQ(gap(), 15);
}

TEST_F(CookerStatsTest, NoCountedRunsGiveNoShare) {
    const CookerStats stats = CookerStats::compute(machines, now, {}, week, targets, wednesday);
    EXPECT_EQ(stats.normalRuns + stats.roastingRuns, 0);
    EXPECT_EQ(stats.roastingShare(), 0);
    EXPECT_TRUE(stats.pauses.isEmpty());
}

// One run a day from 1 to 27 April 2024 in Cairo, where the 26th is 23 hours long: still one a day.
TEST_F(CookerStatsTest, RunsPerDayAcrossACairoClockChange) {
    const test::ScopedZone zone("Africa/Cairo");
    QList<CookSession> sessions;
    for (QDate day = isoDay("2024-04-01"); day <= isoDay("2024-04-27"); day = day.addDays(1)) {
        sessions.append(drying("M1", day, QDateTime(day, QTime(9, 0)).toMSecsSinceEpoch(), 90));
    }
    const DayRange april{isoDay("2024-04-01"), isoDay("2024-04-30")};
    const CookerStats stats = CookerStats::compute(machines, now, sessions, april, targets, isoDay("2024-04-27"));
    EXPECT_EQ(stats.figures[0].runs, 27);
    EXPECT_DOUBLE_EQ(stats.figures[0].runsPerDay, 1.0);
}

}  // namespace
}  // namespace tarvesk
