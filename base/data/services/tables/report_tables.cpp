/*
 * Builds the sheets of the management report from figures that were computed beforehand. The
 * public entry point starts with the summary and adds a sheet for the cookers, the supply and the
 * findings when the report holds them. All sheets begin from the same helper, which gives them a
 * common subtitle with the range and its dates. A figure that is absent is written as a dash,
 * which keeps it apart from a real zero.
 */
#include "base/data/services/tables/report_tables.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/utils/fmt.h"
#include "base/data/services/tables/table_cells.h"

#include <chrono>
#include <cmath>

namespace tarvesk {

namespace {

using TableCells::number;
using TableCells::text;

const QString kNone = QStringLiteral(u"—");

// Tests whether a value is present, not what it is, so 0 minutes is written as a time and not as a
// dash.
QString hmOrNone(const std::optional<int>& minutes) { return minutes ? Fmt::hm(*minutes) : kNone; }

ExportTable sheet(const ManagementReport& report, const QString& name, const QString& title) {
    ExportTable table;
    table.sheetName = name;
    table.title = title;
    table.subtitle = label(report.range) + QStringLiteral(" · ") + Fmt::range(report.span.first, report.span.last);
    return table;
}

// Each part of the report adds its rows only when it is present. With none of the three, the sheet
// still has its title and headers but no rows.
ExportTable summary(const ManagementReport& report) {
    ExportTable table = sheet(report, QStringLiteral(u"الملخص"), QStringLiteral(u"تقرير الإدارة"));
    table.headers = {QStringLiteral(u"المؤشر"), QStringLiteral(u"القيمة")};
    const auto row = [&](const QString& name, const ExportCell& value) { table.rows << QList{text(name), value}; };
    if (const auto& trucks = report.trucks) {
        row(QStringLiteral(u"عدد العربيات"), number(trucks->trucks));
        row(QStringLiteral(u"عربيات متأخرة"), number(trucks->late.size()));
        // Whole minutes: the seconds are dropped, not rounded.
        const QString loading =
            trucks->avgLoading ? Fmt::hm(std::chrono::duration_cast<std::chrono::minutes>(*trucks->avgLoading).count())
                               : kNone;
        row(QStringLiteral(u"متوسط زمن التحميل"), text(loading));
    }
    if (const auto& cookers = report.cookers) {
        row(QStringLiteral(u"تشغيلات الكوكرات"), number(cookers->normalRuns + cookers->roastingRuns));
        row(QStringLiteral(u"تحميص من الإجمالي"), text(ReportTables::percent(cookers->roastingShare())));
        row(QStringLiteral(u"عدد التوقفات"), number(cookers->pauses.size()));
    }
    if (const auto& insights = report.insights) {
        row(QStringLiteral(u"نسبة الاستفادة OEE (بدون الجودة)"), text(ReportTables::percent(insights->plantOee())));
        row(QStringLiteral(u"تنبيهات تستحق المراجعة"), number(report.findings.size()));
        // Sits in the same branch as the OEE row, so the explanation appears exactly when the
        // figure does. The hours come from the report, so the note follows a changed setting.
        table.notes << QStringLiteral(
                           u"OEE = الإتاحة × الأداء. الجودة غير مسجلة في التطبيق فلا تدخل في الحساب. "
                           u"الإتاحة تُقاس على ") +
                           QString::number(report.plannedHoursPerDay) + QStringLiteral(u" ساعة تشغيل في اليوم.");
    }
    return table;
}

// Finds the insights row of a machine by its id, or null when there are no insights or no such
// row. The pointer aims into the report, so it must not outlive it.
const CookerOee* oeeOf(const ManagementReport& report, const QString& machineId) {
    if (!report.insights) return nullptr;
    for (const CookerOee& row : report.insights->oee) {
        if (row.machine.id == machineId) return &row;
    }
    return nullptr;
}

// One row per cooker, joining two sources: run and drying figures from the statistics, and the
// last three columns from the insights, matched by machine id. A cooker the insights do not know
// keeps its row and gets dashes there.
ExportTable cookersSheet(const ManagementReport& report, const CookerStats& cookers) {
    ExportTable table = sheet(report, QStringLiteral(u"الكوكرات"), QStringLiteral(u"الكوكرات"));
    table.headers = {QStringLiteral(u"الماكينة"),     QStringLiteral(u"تشغيلات"),     QStringLiteral(u"في اليوم"),
                     QStringLiteral(u"متوسط الصافي"), QStringLiteral(u"الحد الأقصى"), QStringLiteral(u"متوسط الفراغ"),
                     QStringLiteral(u"الإتاحة"),      QStringLiteral(u"الأداء"),      QStringLiteral("OEE")};
    for (const CookerFigures& figures : cookers.figures) {
        // The text is written from the rounded value, so both agree at half tenths.
        const double tenths = std::round(figures.runsPerDay * 10) / 10;
        // For 2.25 runs a day the tenths are 22.5, which round to 23, so both the text and the
        // value are 2.3.
        ExportCell perDay = text(QString::number(tenths, 'f', 1));
        perDay.value = tenths;
        QList<ExportCell> row{text(SessionFigures::machineLabel(&figures.machine), true),
                              number(figures.runs),
                              perDay,
                              text(hmOrNone(figures.avgDryingMinutes)),
                              text(figures.dryingRange ? Fmt::hm(figures.dryingRange->max) : kNone),
                              text(hmOrNone(figures.avgGapMinutes))};
        const CookerOee* oee = oeeOf(report, figures.machine.id);
        // Performance can be absent while availability is known. Then availability is still
        // printed, and performance and OEE, which depends on it, are dashes.
        const bool compared = oee != nullptr && oee->performance.has_value();
        // The product uses the unrounded fractions: availability 0.8 and performance 0.9 give 80%,
        // 90% and 72%.
        row << text(oee ? ReportTables::percent(oee->availability) : kNone)
            << text(compared ? ReportTables::percent(oee->performance) : kNone)
            << text(compared ? ReportTables::percent(oee->availability * *oee->performance) : kNone, true);
        table.rows << row;
    }
    return table;
}

// Three kinds of rows share the two columns: trucks by status, late trucks by client and plan
// progress. Only the wording of the first cell tells them apart, so the prefixes matter. An id
// without a name in the report's maps gives an empty name, not an error.
ExportTable supplySheet(const ManagementReport& report, const TruckStats& trucks) {
    ExportTable table = sheet(report, QStringLiteral(u"التوريد"), QStringLiteral(u"التوريد"));
    table.headers = {QStringLiteral(u"البند"), QStringLiteral(u"العدد")};
    for (const QString& statusId : trucks.statusOrder)
        table.rows << QList{text(report.statusNames.value(statusId)), number(trucks.byStatus.value(statusId))};
    for (const LateCount& late : trucks.lateByClient) {
        table.rows << QList{
            text(QStringLiteral(u"متأخر: ") + report.clientNames.value(late.clientId), false, CellTone::late),
            number(late.count)};
    }
    for (const PlanProgress& plan : trucks.plans) {
        const double target = plan.plan.target;
        // A target of zero or less would make the division meaningless, so it shows 0%. The share
        // is not capped: 120 done of 100 shows 120%.
        const qint64 share = target > 0 ? std::llround(plan.done / target * 100) : 0;
        table.rows << QList{
            text(QStringLiteral(u"خطة ") + report.clientNames.value(plan.plan.clientId) + QStringLiteral(": ") +
                 Fmt::amount(plan.done) + QStringLiteral(u" من ") + Fmt::amount(target)),
            text(QString::number(share) + u'%')};
    }
    return table;
}

// Keeps the order of the report's findings. A warning gets the late tone on its kind, and other
// findings get no tone.
ExportTable findingsSheet(const ManagementReport& report) {
    ExportTable table = sheet(report, QStringLiteral(u"التنبيهات"), QStringLiteral(u"ما يستحق المراجعة"));
    table.headers = {QStringLiteral(u"النوع"), QStringLiteral(u"التفاصيل")};
    for (const Anomaly& finding : report.findings) {
        const bool warning = finding.severity == Severity::warning;
        table.rows << QList{text(label(finding.kind), warning, warning ? CellTone::late : CellTone::none),
                            text(finding.text)};
    }
    return table;
}

}  // namespace

// Rounds to the nearest whole percent with halves away from zero: 0.125 becomes 12.5 and then 13%.
// Fractions above 1 are not limited.
QString ReportTables::percent(std::optional<double> fraction) {
    if (!fraction) return kNone;
    return QString::number(std::llround(*fraction * 100)) + u'%';
}

// Insights never add a sheet of their own: they show in the summary and in the cookers sheet, so
// without cooker statistics only the summary has them.
QList<ExportTable> ReportTables::managementReportTables(const ManagementReport& report) {
    QList<ExportTable> tables{summary(report)};
    if (report.cookers) tables << cookersSheet(report, *report.cookers);
    if (report.trucks) tables << supplySheet(report, *report.trucks);
    if (!report.findings.isEmpty()) tables << findingsSheet(report);
    return tables;
}

}  // namespace tarvesk
