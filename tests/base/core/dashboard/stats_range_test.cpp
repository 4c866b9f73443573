/*
 * Checks the day arithmetic behind the statistics ranges: their labels and names, the span each
 * range covers around a given day, and how many days of a span have passed. The table tests build
 * dates from ISO text and compare whole DayRange values, both ends included. The last test chains
 * the steps: a wall-clock time becomes a production day, that day gives a span, and the span gives
 * a day count.
 */
#include "base/core/dashboard/stats_range.h"
#include "base/core/sessions/session_rules.h"
#include "tests/base/core/dashboard/session_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::isoDay;

TEST(StatsRangeTest, LabelsAndNamesInChooserOrder) {
    QStringList labels;
    QStringList names;
    // Both lists are compared whole, so adding or reordering a range fails here until both
    // expectations follow.
    for (const StatsRange range : statsRangeValues) {
        labels.append(label(range));
        names.append(name(range));
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral(u"اليوم"), QStringLiteral(u"الأسبوع"), QStringLiteral(u"الشهر")}));
    EXPECT_EQ(names, (QStringList{"today", "week", "month"}));
}

TEST(StatsRangeTest, SpansAroundToday) {
    struct Case {
        const char* what;
        StatsRange range;
        const char* today;
        int weekStart;
        const char* first;
        const char* last;
    };
    // Week starts count Monday as 1 and Sunday as 7. Wednesday the 13th is day 3, so a start of 5
    // lies (3 - 5 + 7) % 7 = 5 days back, on the 8th.
    const QList<Case> cases{
        {"today is one day", StatsRange::today, "2024-03-13", 5, "2024-03-13", "2024-03-13"},
        {"a Wednesday's week from Friday", StatsRange::week, "2024-03-13", 5, "2024-03-08", "2024-03-14"},
        {"a Wednesday's week from Monday", StatsRange::week, "2024-03-13", 1, "2024-03-11", "2024-03-17"},
        {"a week start day is its own first day", StatsRange::week, "2024-03-08", 5, "2024-03-08", "2024-03-14"},
        {"a week across the year's end", StatsRange::week, "2025-01-01", 6, "2024-12-28", "2025-01-03"},
        {"February of a leap year", StatsRange::month, "2024-02-10", 5, "2024-02-01", "2024-02-29"},
        {"February of another year", StatsRange::month, "2023-02-10", 5, "2023-02-01", "2023-02-28"},
        {"December ends in the same year", StatsRange::month, "2024-12-31", 5, "2024-12-01", "2024-12-31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statsSpan(c.range, isoDay(c.today), c.weekStart), (DayRange{isoDay(c.first), isoDay(c.last)}))
            << c.what;
    }
}

TEST(StatsRangeTest, DaysSoFarStopAtToday) {
    struct Case {
        const char* what;
        const char* first;
        const char* last;
        const char* today;
        int days;
    };
    // Both ends count, so 8 to 13 March is 6 days. The unstarted span would give 13 - 15 + 1 = -1
    // and is raised to 1.
    const QList<Case> cases{
        {"a Friday-to-Thursday week read on the Wednesday", "2024-03-08", "2024-03-14", "2024-03-13", 6},
        {"a past week counts whole", "2024-03-01", "2024-03-07", "2024-03-13", 7},
        {"one day", "2024-03-13", "2024-03-13", "2024-03-13", 1},
        {"a span that has not started counts one day", "2024-03-15", "2024-03-20", "2024-03-13", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spanDaysSoFar({isoDay(c.first), isoDay(c.last)}, isoDay(c.today)), c.days) << c.what;
    }
}

// Cairo's clocks jump from 00:00 to 01:00 on Friday 2024-04-26: that day has 23 hours, and the plant's day
// starts at 07:00.
TEST(StatsRangeTest, CairoClockChangeAndTheDayStartHour) {
    // Must come before the first QDateTime below, which is built in local time.
    const test::ScopedZone zone("Africa/Cairo");
    const int dayStart = 7;
    const int friday = 5;
    const auto todayAt = [&](const char* iso, int hour, int minute) {
        return SessionRules::productionDate(QDateTime(isoDay(iso), QTime(hour, minute)), dayStart);
    };

    const QDate before = todayAt("2024-04-26", 6, 59);
    // Only six hours have elapsed by 07:00 on this day, so subtracting seven elapsed hours would
    // land on the 25th; the clock reading has to decide.
    const QDate after = todayAt("2024-04-26", 7, 0);
    EXPECT_EQ(before, isoDay("2024-04-25"));
    EXPECT_EQ(after, isoDay("2024-04-26"));

    // At 06:59 it is still Thursday's production day: the last day of the Friday week.
    const DayRange weekBefore = statsSpan(StatsRange::week, before, friday);
    EXPECT_EQ(weekBefore, (DayRange{isoDay("2024-04-19"), isoDay("2024-04-25")}));
    EXPECT_EQ(spanDaysSoFar(weekBefore, before), 7);
    // A minute later a new week starts on the short day.
    const DayRange weekAfter = statsSpan(StatsRange::week, after, friday);
    EXPECT_EQ(weekAfter, (DayRange{isoDay("2024-04-26"), isoDay("2024-05-02")}));
    EXPECT_EQ(spanDaysSoFar(weekAfter, after), 1);
    EXPECT_EQ(statsSpan(StatsRange::today, after, friday), (DayRange{after, after}));

    // Spans that hold the short day keep every calendar day.
    const QDate saturday = todayAt("2024-04-27", 7, 0);
    // From midnight on the 1st to midnight on the 27th is an hour short of 26 days, so dividing
    // milliseconds by 24 hours would lose a day.
    EXPECT_EQ(spanDaysSoFar(statsSpan(StatsRange::month, saturday, friday), saturday), 27);
    EXPECT_EQ(spanDaysSoFar({isoDay("2024-04-25"), isoDay("2024-04-27")}, saturday), 3);
    EXPECT_EQ(spanDaysSoFar({isoDay("2024-04-20"), isoDay("2024-04-26")}, isoDay("2024-04-30")), 7);
}

}  // namespace
}  // namespace tarvesk
