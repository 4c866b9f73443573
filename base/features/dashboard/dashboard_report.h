#pragma once

#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/models/export_table.h"
#include "base/core/trucks/plan_rules.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// What the management report is made of: the dashboard's figures of one range; what the user may not
// see stays none.
struct DashboardReportInputs {
    StatsRange range = StatsRange::today;
    DayRange span{};
    int plannedHoursPerDay = 0;
    QList<Anomaly> findings{};
    QHash<QString, QString> clientNames{};
    QHash<QString, QString> statusNames{};
    std::optional<TruckStats> trucks{};
    std::optional<CookerStats> cookers{};
    std::optional<CookerInsights> insights{};
};

// Gathers the report's inputs for the range: the statistics the user may see, awaited one after the
// other, the findings (the cookers' sorted ones, then the trucks'), the client and status names.
QCoro::Task<DashboardReportInputs> gatherReportInputs(ProviderContainer& container, StatsRange range,
                                                      bool includeCookers, bool includeTrucks);

// Interim sheets until the report's table builder lands: the summary and the findings only.
QList<ExportTable> interimReportTables(const DashboardReportInputs& inputs);

// "management-report-today" and so on.
QString reportBaseName(StatsRange range);

// The management report as a workbook, for the range. A failure to gather or build shows one message for
// 4 seconds and saves nothing; nothing is saved or shown once the screen is gone.
QCoro::Task<void> exportManagementReport(QWidget* screen, ProviderContainer& container, StatsRange range,
                                         bool includeCookers, bool includeTrucks);

}  // namespace tarvesk
