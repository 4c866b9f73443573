#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/delivery.h"

#include <QList>

namespace tarvesk {

// The ranges of the dashboard's statistics.
enum class StatsRange { today };

// The delivery statistics of a range.
struct TruckStats {
    // Trucks dated before today's production date whose status is still open.
    QList<Delivery> late;
};

inline const auto truckStatsProvider = FutureProvider<TruckStats>::family<StatsRange>(
    "truckStats", [](Ref&, const StatsRange&) -> QCoro::Task<TruckStats> { co_return TruckStats{}; });

}  // namespace tarvesk
