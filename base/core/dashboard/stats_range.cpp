/*
 * Turns a chosen range into its first and last day, both included, and counts how many of those
 * days have begun. The span covers the full week or month even when part of it lies ahead, which
 * is why averages per day divide by spanDaysSoFar and not by the span's length.
 */
#include "base/core/dashboard/stats_range.h"

#include "base/core/trucks/truck_rules.h"
#include "base/core/utils/date_utils_x.h"

#include <algorithm>

namespace tarvesk {

QString label(StatsRange range) {
    switch (range) {
    case StatsRange::today: return QStringLiteral(u"اليوم");
    case StatsRange::week: return QStringLiteral(u"الأسبوع");
    case StatsRange::month: return QStringLiteral(u"الشهر");
    }
    return {};
}

QString name(StatsRange range) {
    switch (range) {
    case StatsRange::today: return QStringLiteral("today");
    case StatsRange::week: return QStringLiteral("week");
    case StatsRange::month: return QStringLiteral("month");
    }
    return {};
}

DayRange statsSpan(StatsRange range, const QDate& today, int weekStartDay) {
    switch (range) {
    case StatsRange::today: return {today, today};
    case StatsRange::week: {
        const QDate start = TruckRules::weekStart(today, weekStartDay);
        // Six days after the start, because the last day belongs to the span.
        return {start, DateUtilsX::addDays(start, 6)};
    }
    case StatsRange::month:
        // The end is given as day 0 of the next month, and in December as month 13, so fromParts
        // must accept parts outside the calendar's range.
        return {DateUtilsX::fromParts(today.year(), today.month(), 1),
                DateUtilsX::fromParts(today.year(), today.month() + 1, 0)};
    }
    return {today, today};
}

int spanDaysSoFar(const DayRange& span, const QDate& today) {
    const QDate last = std::min(today, span.last);
    // A span that starts after today counts as one day, so callers can divide by the result.
    if (last < span.first) return 1;
    // Counts both ends: a span from the 1st to the 7th gives 3 on the 3rd, and 7 from the 7th on.
    return int(span.first.daysTo(last)) + 1;
}

}  // namespace tarvesk
