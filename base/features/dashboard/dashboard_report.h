#pragma once

#include "base/core/dashboard/stats_range.h"
#include "base/data/services/tables/report_tables.h"

#include <qcoro/qcorotask.h>
#include <QString>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// Gathers the report's inputs for the range: the statistics the user may see, awaited one after the
// other, the findings (the trucks', then the cookers' sorted ones), the client and status names.
QCoro::Task<ManagementReport> gatherReportInputs(ProviderContainer& container, StatsRange range,
                                                 bool includeCookers, bool includeTrucks);

// "management-report-today" and so on.
QString reportBaseName(StatsRange range);

// The management report as a workbook, for the range. A failure to gather or build shows one message for
// 4 seconds and saves nothing; nothing is saved or shown once the screen is gone.
QCoro::Task<void> exportManagementReport(QWidget* screen, ProviderContainer& container, StatsRange range,
                                         bool includeCookers, bool includeTrucks);

}  // namespace tarvesk
