#include "base/features/dashboard/dashboard_report.h"

#include "base/core/errors/logging.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/features/export/export_actions.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace tarvesk {

QCoro::Task<DashboardReportInputs> gatherReportInputs(ProviderContainer& container, StatsRange range,
                                                      bool includeCookers, bool includeTrucks) {
    DashboardReportInputs inputs;
    inputs.range = range;
    inputs.span = container.read(statsSpanProvider(range));
    for (const Client& client : container.read(clientsProvider).valueOrNull().value_or(QList<Client>())) {
        inputs.clientNames.insert(client.id, client.nameAr);
    }
    if (includeTrucks) inputs.trucks = co_await container.future(truckStatsProvider(range));
    if (includeCookers) {
        inputs.cookers = co_await container.future(cookerStatsProvider(range));
        inputs.insights = co_await container.future(cookerInsightsProvider(range));
    }
    for (const DeliveryStatus& status : container.read(statusBookProvider).statuses()) {
        if (status.id) inputs.statusNames.insert(*status.id, status.nameAr);
    }
    if (inputs.trucks) inputs.findings += truckAnomalies(*inputs.trucks, inputs.clientNames);
    if (inputs.insights) inputs.findings += inputs.insights->findings;
    inputs.plannedHoursPerDay = container.read(currentSettingsProvider).plannedHoursPerDay;
    co_return inputs;
}

namespace {

ExportCell textCell(const QString& text) {
    ExportCell cell;
    cell.text = text;
    return cell;
}

ExportTable table(const QString& sheetName, const QString& title, const QStringList& headers) {
    ExportTable made;
    made.sheetName = sheetName;
    made.title = title;
    made.headers = headers;
    return made;
}

}  // namespace

QList<ExportTable> interimReportTables(const DashboardReportInputs& inputs) {
    ExportTable summary = table(QStringLiteral(u"ملخص"), QStringLiteral(u"تقرير الإدارة — ") + label(inputs.range),
                                {QStringLiteral(u"البند"), QStringLiteral(u"القيمة")});
    summary.subtitle = Fmt::range(inputs.span.first, inputs.span.last);
    const auto add = [&summary](const QString& name, const QString& value) {
        summary.rows.append({textCell(name), textCell(value)});
    };
    if (inputs.trucks) {
        add(QStringLiteral(u"عربيات"), QString::number(inputs.trucks->trucks));
        add(QStringLiteral(u"طن محمّل"), Fmt::amount(inputs.trucks->tonsLoaded()));
    }
    if (inputs.cookers) {
        int runs = 0;
        for (const CookerFigures& figures : inputs.cookers->figures) runs += figures.runs;
        add(QStringLiteral(u"تشغيلات"), QString::number(runs));
    }
    QList<ExportTable> tables{summary};
    if (!inputs.findings.isEmpty()) {
        ExportTable findings =
            table(QStringLiteral(u"تنبيهات"), QStringLiteral(u"يستحق المراجعة"), {QStringLiteral(u"التنبيه")});
        for (const Anomaly& finding : inputs.findings) findings.rows.append({textCell(finding.text)});
        tables.append(findings);
    }
    return tables;
}

QString reportBaseName(StatsRange range) { return QStringLiteral("management-report-") + name(range); }

QCoro::Task<void> exportManagementReport(QWidget* screen, ProviderContainer& container, StatsRange range,
                                         bool includeCookers, bool includeTrucks) {
    // Taken at once, so that a failure can still be shown later.
    const QPointer<MessageBarHost> host(MessageBarHost::of(screen));
    const QPointer<QWidget> alive(screen);
    QList<ExportTable> tables;
    try {
        const DashboardReportInputs inputs =
            co_await gatherReportInputs(container, range, includeCookers, includeTrucks);
        tables = interimReportTables(inputs);
    } catch (const std::exception& error) {
        qCWarning(lcUi) << "Management report:" << error.what();
        if (host) host->showFailure(QStringLiteral(u"تعذر إعداد التقرير. حاول مرة أخرى."));
        co_return;
    }
    if (!alive || !alive->isVisible()) co_return;
    co_await exportTablesAsExcel(alive.data(), container, reportBaseName(range), std::move(tables));
}

}  // namespace tarvesk
