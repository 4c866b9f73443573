#pragma once

#include "base/core/trucks/plan_rules.h"

#include <QDate>
#include <QString>

#include <array>

namespace tarvesk {

// The dashboard's range of days around today's production date. Declaration order is the order of the
// range chooser.
enum class StatsRange { today, week, month };

inline constexpr std::array<StatsRange, 3> statsRangeValues{StatsRange::today, StatsRange::week, StatsRange::month};

QString label(StatsRange range);
// "today", "week", "month": the management report's file name uses it.
QString name(StatsRange range);

// The days of the range around today, both ends included; weekStartDay is Monday 1 .. Sunday 7.
DayRange statsSpan(StatsRange range, const QDate& today, int weekStartDay);

// The span's days up to today (a span running into the future counts only the days so far), at least 1.
// Calendar days: a day with a clock change is still one day.
int spanDaysSoFar(const DayRange& span, const QDate& today);

}  // namespace tarvesk
