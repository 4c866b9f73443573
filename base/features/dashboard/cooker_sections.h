#pragma once

#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/state/provider_scope.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace tarvesk {

// The body of the cookers card for the selected range: each machine's runs, runs per day, average net
// drying time against its target and average idle gap, the split of normal and roasting runs, and the
// newest pauses.
class CookersSection : public QWidget {
    Q_OBJECT

public:
    explicit CookersSection(ProviderContainer& container, QWidget* parent = nullptr);

    // 2 as "2", 1.26 as "1.3".
    static QString runsPerDay(double value);

private:
    void rebuild();

    ProviderScope scope_;
    QVBoxLayout* column_;
    Subscription statsWatch_;
    std::optional<CookerStats> stats_;
};

// The body of the performance card: the plant's and each machine's OEE, and the findings worth review,
// the trucks' after the cookers' for users who see trucks.
class InsightsSection : public QWidget {
    Q_OBJECT

public:
    InsightsSection(ProviderContainer& container, bool includeTrucks, QWidget* parent = nullptr);

private:
    void watchRange(StatsRange range);
    void rebuild();

    ProviderScope scope_;
    bool includeTrucks_;
    QVBoxLayout* column_;
    Subscription insightsWatch_;
    Subscription trucksWatch_;
    std::optional<CookerInsights> insights_;
    std::optional<TruckStats> trucks_;
    QHash<QString, QString> clientNames_;
    bool ready_ = false;
};

}  // namespace tarvesk
