#pragma once

#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/core/dashboard/device_report.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/state/provider.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/status_book.h"
#include "base/providers/sessions/production_today_provider.h"

#include <qcoro/qcorotask.h>
#include <QList>

namespace tarvesk {

// The dashboard's selected range; today at first, kept for the whole session.
class StatsRangeNotifier : public Notifier<StatsRange> {
public:
    StatsRange build(Ref&) { return StatsRange::today; }
    void set(StatsRange range) { setState(range); }
};

inline const auto statsRangeProvider = NotifierProvider<StatsRangeNotifier>("statsRange");

namespace detail {
DayRange statsSpanOf(Ref& ref, const StatsRange& range);
StatusBook statusBookOf(Ref& ref);
QCoro::Task<TruckStats> truckStatsOf(Ref& ref, const StatsRange& range);
QCoro::Task<CookerStats> cookerStatsOf(Ref& ref, const StatsRange& range);
QCoro::Task<CookerInsights> cookerInsightsOf(Ref& ref, const StatsRange& range);
QCoro::Task<QList<DeviceReport>> deviceReportsOf(Ref& ref);
}  // namespace detail

// The days of a range around today's production date.
inline const auto statsSpanProvider = Provider<DayRange>::family<StatsRange>("statsSpan", &detail::statsSpanOf);

// The delivery statuses as a book; empty while they load or after a failure (every status then counts
// as open).
inline const auto statusBookProvider = Provider<StatusBook>("statusBook", &detail::statusBookOf);

// The statistics of each range follow the tables they read. They are kept for the whole session, also
// while nothing watches them, so switching the range back finds its figures at hand.
inline const auto truckStatsProvider =
    FutureProvider<TruckStats>::family<StatsRange>("truckStats", &detail::truckStatsOf);
inline const auto cookerStatsProvider =
    FutureProvider<CookerStats>::family<StatsRange>("cookerStats", &detail::cookerStatsOf);
inline const auto cookerInsightsProvider =
    FutureProvider<CookerInsights>::family<StatsRange>("cookerInsights", &detail::cookerInsightsOf);

// Every device's last sync, newest first; devices that never synced last.
inline const auto deviceReportsProvider =
    FutureProvider<QList<DeviceReport>>("deviceReports", &detail::deviceReportsOf);

// The dashboard's refresh: every statistic and the device list computed anew.
void refreshDashboard(ProviderContainer& container);

}  // namespace tarvesk
