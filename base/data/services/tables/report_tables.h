#pragma once

#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/models/export_table.h"
#include "base/core/trucks/plan_rules.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// What the management report is made of: the dashboard's figures of one range. A part the user may not
// see is left out (none).
struct ManagementReport {
    StatsRange range = StatsRange::today;
    DayRange span{};
    int plannedHoursPerDay = 0;
    QList<Anomaly> findings{};
    QHash<QString, QString> clientNames{};  // by client id
    QHash<QString, QString> statusNames{};  // by status id
    std::optional<TruckStats> trucks{};
    std::optional<CookerStats> cookers{};
    std::optional<CookerInsights> insights{};
};

// The management report's sheets. Pure: they read their argument only.
struct ReportTables {
    // The summary always; then the cookers, the supply and the findings, each only when it has content.
    static QList<ExportTable> managementReportTables(const ManagementReport& report);

    // "—" for none, else the fraction as a whole percentage: 0.456 is "46%".
    static QString percent(std::optional<double> fraction);
};

}  // namespace tarvesk
