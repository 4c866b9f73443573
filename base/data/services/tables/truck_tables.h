#pragma once

#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_statement.h"
#include "base/core/trucks/status_book.h"
#include "base/core/trucks/truck_week.h"
#include "base/core/models/client.h"
#include "base/core/models/export_table.h"

#include <QDate>
#include <QString>

namespace tarvesk {

// The truck tables that leave the application. Pure: they read their arguments only.
struct TruckTables {
    // The week as a grid of days by clients.
    static ExportTable truckWeekTable(const TruckWeek& week);
    // The week's trucks, one per row.
    static ExportTable truckWeekListTable(const TruckWeek& week);
    // The period of a plan in words (also on the plan statement card).
    static QString planPeriodText(const PlanProgress& progress);
    // The statement of one plan period; the price columns and sums only when prices are shown.
    static ExportTable planStatementTable(const PlanStatement& statement, const Client& client, const StatusBook& book,
                                          bool pricesShown, const QString& sheetName = QStringLiteral(u"كشف الخطة"));

    // The weekday name and the day as d/m/yyyy.
    static QString dayText(const QDate& day);
    // One truck inside a week cell: number, status, weight, late mark.
    static QString truckLine(const TruckWeek& week, const Delivery& truck);
};

}  // namespace tarvesk
