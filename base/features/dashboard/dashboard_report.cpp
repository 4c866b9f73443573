/*
 * Collects the truck and cooker statistics of one range into a ManagementReport, turns it into
 * tables and hands them to the Excel export. exportManagementReport drives the work: it awaits
 * gatherReportInputs, builds the tables, then checks that the screen is still shown before
 * exporting. Both tasks hold the container by reference across their awaits, so it must outlive
 * them.
 */
#include "base/features/dashboard/dashboard_report.h"

#include "base/core/errors/logging.h"
#include "base/core/state/provider_container.h"
#include "base/features/export/export_actions.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace tarvesk {

QCoro::Task<ManagementReport> gatherReportInputs(ProviderContainer& container, StatsRange range,
                                                 bool includeCookers, bool includeTrucks) {
    ManagementReport report;
    report.range = range;
    report.span = container.read(statsSpanProvider(range));
    for (const Client& client : container.read(clientsProvider).valueOrNull().value_or(QList<Client>())) {
        report.clientNames.insert(client.id, client.nameAr);
    }
    if (includeTrucks) report.trucks = co_await container.future(truckStatsProvider(range));
    if (includeCookers) {
        report.cookers = co_await container.future(cookerStatsProvider(range));
        report.insights = co_await container.future(cookerInsightsProvider(range));
    }
    for (const DeliveryStatus& status : container.read(statusBookProvider).statuses()) {
        // A status without an id has no key to be looked up by, so its name is left out.
        if (status.id) report.statusNames.insert(*status.id, status.nameAr);
    }
    // truckAnomalies takes the client names, so they must be filled in before this step. A part
    // that was not asked for stays empty and adds no findings.
    if (report.trucks) report.findings += truckAnomalies(*report.trucks, report.clientNames);
    if (report.insights) report.findings += report.insights->findings;
    report.plannedHoursPerDay = container.read(currentSettingsProvider).plannedHoursPerDay;
    co_return report;
}

QString reportBaseName(StatsRange range) { return QStringLiteral("management-report-") + name(range); }

QCoro::Task<void> exportManagementReport(QWidget* screen, ProviderContainer& container, StatsRange range,
                                         bool includeCookers, bool includeTrucks) {
    // Taken at once, so that a failure can still be shown later.
    const QPointer<MessageBarHost> host(MessageBarHost::of(screen));
    // The widget may be destroyed while the task is suspended; a QPointer then turns null where a
    // plain pointer would dangle.
    const QPointer<QWidget> alive(screen);
    QList<ExportTable> tables;
    try {
        const ManagementReport report = co_await gatherReportInputs(container, range, includeCookers, includeTrucks);
        tables = ReportTables::managementReportTables(report);
    } catch (const std::exception& error) {
        qCWarning(lcUi) << "Management report:" << error.what();
        if (host) host->showFailure(QStringLiteral(u"تعذر إعداد التقرير. حاول مرة أخرى."));
        co_return;
    }
    // A screen merely hidden during the wait counts as left too, so the export does not start over
    // another page.
    if (!alive || !alive->isVisible()) co_return;
    co_await exportTablesAsExcel(alive.data(), container, reportBaseName(range), std::move(tables));
}

}  // namespace tarvesk
