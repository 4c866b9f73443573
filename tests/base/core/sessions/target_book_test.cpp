/*
 * Checks how a target range is chosen for a machine, session type and phase. Percentiles turn
 * measured samples into a learned range, and a book built from stored rows and history picks
 * manual over learned over seed. A lookup that finds nothing usable gives an empty optional, not a
 * default range.
 */
#include "base/core/sessions/target_book.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tarvesk {
namespace {

MachineTarget target(QString machine, SessionType type, CookPhase phase, int min, int max, TargetSource source) {
    return MachineTarget{std::move(machine), type, phase, min, max, source};
}

TEST(TargetBookTest, PercentileInterpolatesBetweenRanks) {
    struct Case {
        QList<int> values;
        double q;
        double expected;
    };
    // The rank is q * (n - 1), counted from zero, with linear interpolation between its
    // neighbours. Five values at q = 0.1 give rank 0.4, so 40 + 0.4 * 2 = 40.8. An empty list
    // gives 0.
    const QList<Case> cases{
        {{}, 0.5, 0},
        {{7}, 0.9, 7},
        {{40, 42, 45, 50, 60}, 0.1, 40.8},
        {{40, 42, 45, 50, 60}, 0.9, 56.0},
        {{40, 42, 45, 50, 60}, 0.5, 45},  // x = 2 exactly: that value alone
        {{10, 20, 30, 40, 50, 60}, 0.5, 35},
        {{10, 20}, 0.0, 10},
        {{10, 20}, 1.0, 20},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TargetBook::percentile(c.values, c.q), c.expected) << c.q;
    }
}

TEST(TargetBookTest, LearnNeedsFiveSamplesAndUsesTheTwentyNewest) {
    EXPECT_FALSE(TargetBook::learn({40, 42, 45, 50}).has_value());
    // The samples come in time order, not by size, so they must be sorted before the percentiles
    // are taken: 40.8 rounds to 41, 56.0 stays 56 and the median is 45.
    EXPECT_EQ(TargetBook::learn({60, 40, 50, 42, 45}), (TargetRange{41, 56, 45, TargetSource::learned}));

    // Twenty newest at 30 minutes, then five much longer older ones that must not take part.
    QList<int> samples(20, 30);
    // Lists run from newest to oldest, so appended values are the oldest. If all 25 counted, the
    // 90th percentile would be 500 instead of 30.
    samples << QList<int>(5, 500);
    EXPECT_EQ(TargetBook::learn(samples), (TargetRange{30, 30, 30, TargetSource::learned}));

    // 1..20 ascending: p10 = 2.9 -> 3, p90 = 18.1 -> 18, p50 = 10.5 -> 11 (half away from zero).
    QList<int> ramp(20);
    std::iota(ramp.begin(), ramp.end(), 1);
    EXPECT_EQ(TargetBook::learn(ramp), (TargetRange{3, 18, 11, TargetSource::learned}));
}

TEST(TargetBookTest, ManualOverLearnedOverSeed) {
    const QString m = "m1";
    const SessionHistory history{
        {m, SessionType::normal, {60, 40, 50, 42, 45}},     // learned drying 41..56, typical 45
        {"m2", SessionType::normal, {52, 52, 52, 52, 52}},  // typical 52, inside the manual range
        {"m3", SessionType::normal, {65, 65, 65, 65, 65}},  // typical 65, outside it
        {m, SessionType::roasting, {20, 20, 20, 20, 20}},   // learned roasting 20
        {"m4", SessionType::normal, {1, 2, 3, 4}},          // too few samples
    };
    // The manual row of m3 stands before its seed row, so the source has to outrank the row order.
    // Row order decides only between rows of equal rank, as with the two boiling seeds.
    const QList<MachineTarget> stored{
        target(m, SessionType::normal, CookPhase::drying, 30, 70, TargetSource::seed),
        target(m, SessionType::normal, CookPhase::boiling, 10, 15, TargetSource::seed),
        target(m, SessionType::normal, CookPhase::boiling, 12, 19, TargetSource::seed),  // later row wins
        target("m2", SessionType::normal, CookPhase::drying, 40, 60, TargetSource::manual),
        target("m3", SessionType::normal, CookPhase::drying, 40, 60, TargetSource::manual),
        target("m3", SessionType::normal, CookPhase::drying, 30, 50, TargetSource::seed),
        target(m, SessionType::normal, CookPhase::loading, 5, 9, TargetSource::learned),  // never in the book
        target("m4", SessionType::normal, CookPhase::drying, 5, 9, TargetSource::learned),
        target(m, SessionType::roasting, CookPhase::roasting, 1, 2, TargetSource::manual),
    };
    const TargetBook book(stored, history);

    EXPECT_EQ(book.of(m, SessionType::normal, CookPhase::drying), (TargetRange{41, 56, 45, TargetSource::learned}));
    // Boiling has no learned range, so the typical value is the midpoint, rounded down: (12 + 19)
    // / 2 = 15.
    EXPECT_EQ(book.of(m, SessionType::normal, CookPhase::boiling), (TargetRange{12, 19, 15, TargetSource::seed}));
    // The manual limits stay as stored, but the learned 52 lies within them and replaces the
    // midpoint 50 as typical value.
    EXPECT_EQ(book.of("m2", SessionType::normal, CookPhase::drying), (TargetRange{40, 60, 52, TargetSource::manual}));
    // The learned 65 lies above 60, so the typical value falls back to the midpoint 50.
    EXPECT_EQ(book.of("m3", SessionType::normal, CookPhase::drying), (TargetRange{40, 60, 50, TargetSource::manual}));
    // Learned typical 20 lies outside 1..2: the manual range keeps its midpoint, rounded toward zero.
    EXPECT_EQ(book.of(m, SessionType::roasting, CookPhase::roasting), (TargetRange{1, 2, 1, TargetSource::manual}));

    EXPECT_FALSE(book.of(m, SessionType::normal, CookPhase::loading).has_value());
    // Both sources fail for m4: four samples are too few to learn from, and a stored row marked as
    // learned is ignored.
    EXPECT_FALSE(book.of("m4", SessionType::normal, CookPhase::drying).has_value());
    // History is learned only for the measured phase of its session type.
    EXPECT_FALSE(book.of("m2", SessionType::normal, CookPhase::roasting).has_value());
    EXPECT_FALSE(book.of(m, SessionType::roasting, CookPhase::drying).has_value());
    // Machine names are compared case-sensitively, so "M1" does not find the entries of "m1".
    EXPECT_FALSE(book.of("M1", SessionType::normal, CookPhase::drying).has_value());
    EXPECT_FALSE(TargetBook().of(m, SessionType::normal, CookPhase::drying).has_value());
}

}  // namespace
}  // namespace tarvesk
