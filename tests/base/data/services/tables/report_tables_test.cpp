/*
 * Checks how a ManagementReport becomes export sheets, by comparing the returned cells, titles and
 * notes with expected texts. Apart from the check of percent, a test starts from the report of
 * base(), which holds names and a date range but no figures, sets the parts it wants (trucks,
 * cookers, insights, findings) and passes it to ReportTables::managementReportTables. The parts
 * decide which sheets exist: the summary is there even for the bare report, and the others follow
 * in the order machines, supply, findings. The tests share no state, so their order does not
 * matter.
 */
#include "base/data/services/tables/report_tables.h"

#include "base/core/utils/fmt.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarvesk {
namespace {

using test::day;

// Keeps just the displayed text, so a comparison through this helper says nothing about a cell's
// value, tone or bold; those need their own checks.
QStringList cellTexts(const QList<ExportCell>& row) {
    QStringList list;
    for (const ExportCell& cell : row) list << cell.text;
    return list;
}

QStringList sheetNames(const QList<ExportTable>& tables) {
    QStringList names;
    for (const ExportTable& t : tables) names << t.sheetName;
    return names;
}

// Name comes before code here, but the aggregate takes id, code, name, so the two swap places on
// the way in. A machine with an empty name needs the code, because the table then shows that, as
// with K2 below.
Machine machine(const QString& id, const QString& name, const QString& code = {}) {
    return Machine{id, code, name, 0, true};
}

ManagementReport base() {
    return ManagementReport{.range = StatsRange::week,
                            .span = DayRange{day("2026-03-06"), day("2026-03-12")},
                            .plannedHoursPerDay = 16,
                            .clientNames = {{"c1", QStringLiteral(u"مطحن النور")}},
                            .statusNames = {{"s-done", QStringLiteral(u"تم")}}};
}

TEST(ReportTablesTest, PercentRoundsTheFractionOrSaysNone) {
    // The fraction is scaled to a whole percent and rounded: 0.456 is 45.6 and becomes 46%, and
    // 0.005 is 0.5 and goes up to 1%. Zero is a real figure and stays 0%, while a missing fraction
    // becomes a dash.
    const struct {
        std::optional<double> fraction;
        const char* text;
    } cases[] = {{0.456, "46%"}, {0.0, "0%"}, {1.0, "100%"}, {0.005, "1%"}, {std::nullopt, "—"}};
    for (const auto& c : cases) EXPECT_EQ(ReportTables::percent(c.fraction), QString::fromUtf8(c.text));
}

TEST(ReportTablesTest, WithOnlyInsightsTheReportIsTheSummaryWithItsNote) {
    ManagementReport report = base();
    // OEE is availability times performance, so 0.5 × 0.8 gives the 40% expected below. No
    // findings are set, yet with insights present the alert row still appears, at 0.
    report.insights = CookerInsights{.oee = {CookerOee{machine("m1", "A"), 0.5, 0.8}}};
    const QList<ExportTable> tables = ReportTables::managementReportTables(report);
    ASSERT_EQ(tables.size(), 1);
    const ExportTable& summary = tables[0];
    EXPECT_EQ(summary.sheetName, QStringLiteral(u"الملخص"));
    EXPECT_EQ(summary.title, QStringLiteral(u"تقرير الإدارة"));
    EXPECT_EQ(summary.subtitle,
              label(StatsRange::week) + QStringLiteral(" · ") + Fmt::range(day("2026-03-06"), day("2026-03-12")));
    ASSERT_EQ(summary.rows.size(), 2);
    EXPECT_EQ(cellTexts(summary.rows[0]), (QStringList{QStringLiteral(u"نسبة الاستفادة OEE (بدون الجودة)"), "40%"}));
    EXPECT_EQ(cellTexts(summary.rows[1]), (QStringList{QStringLiteral(u"تنبيهات تستحق المراجعة"), "0"}));
    EXPECT_EQ(summary.notes, QStringList{QStringLiteral(u"OEE = الإتاحة × الأداء. الجودة غير مسجلة في التطبيق فلا "
                                                        u"تدخل في الحساب. الإتاحة تُقاس على 16 ساعة تشغيل في اليوم.")});

    // Without anything the user may see, the summary is empty but still there.
    const QList<ExportTable> bare = ReportTables::managementReportTables(base());
    ASSERT_EQ(bare.size(), 1);
    EXPECT_TRUE(bare[0].rows.isEmpty());
    EXPECT_TRUE(bare[0].notes.isEmpty());
}

TEST(ReportTablesTest, EveryPartGivesItsSheetWithItsFigures) {
    ManagementReport report = base();
    TruckStats trucks;
    trucks.trucks = 12;
    trucks.byStatus = {{"s-done", 9}, {"s-gone", 1}};
    trucks.statusOrder = {"s-done", "s-gone"};
    // The summary's late figure is the length of this list, 2, while the supply sheet reads
    // lateByClient, which holds 1, so a mix-up of the two sources would show.
    trucks.late = {test::truck("l1", "c1", day("2026-03-04"), "s-new"),
                   test::truck("l2", "c1", day("2026-03-07"), "s-new")};
    trucks.lateByClient = {LateCount{"c1", 1}};
    // The summary expects 1:15, so the spare 59 seconds are cut off and not rounded up to 1:16.
    trucks.avgLoading = std::chrono::milliseconds((75 * 60 + 59) * 1000);  // 1:15 and 59 s
    PlanProgress progress;
    progress.plan = test::plan({.clientId = "c1", .unit = PlanUnit::tons, .target = 200});
    progress.done = 50.5;
    trucks.plans = {progress};
    report.trucks = trucks;

    CookerStats cookers;
    // Runs add up to 14 + 3 + 1 = 18, matching the 15 normal and 3 roasting runs set below, and
    // roasting's share is 3 / 18, about 16.7%, shown as 17%. The second machine has no name, so
    // its code fills the first column, and its missing values turn into dashes.
    cookers.figures = {
        CookerFigures{machine("m1", QStringLiteral(u"كوكر ١")), 14, 2.04, 95, TargetRange{80, 110, 95}, 12},
        CookerFigures{machine("m2", QString(), "K2"), 3, 0.46, std::nullopt, std::nullopt, std::nullopt},
        CookerFigures{machine("m3", QStringLiteral(u"كوكر ٣")), 1, 0.15, 90, std::nullopt, std::nullopt},
    };
    cookers.normalRuns = 15;
    cookers.roastingRuns = 3;
    cookers.pauses = {PauseLogEntry{}, PauseLogEntry{}};
    report.cookers = cookers;
    // m1 compared, m2 not compared, m3 not in the insights.
    report.insights = CookerInsights{.oee = {CookerOee{cookers.figures[0].machine, 0.5, 0.9},
                                             CookerOee{cookers.figures[1].machine, 0.25, std::nullopt}}};
    report.findings = {
        Anomaly{.kind = AnomalyKind::overTime, .severity = Severity::warning, .text = QStringLiteral(u"أطول")},
        Anomaly{.kind = AnomalyKind::longIdle, .severity = Severity::notice, .text = QStringLiteral(u"فراغ")},
    };

    const QList<ExportTable> tables = ReportTables::managementReportTables(report);
    EXPECT_EQ(sheetNames(tables), (QStringList{QStringLiteral(u"الملخص"), QStringLiteral(u"الكوكرات"),
                                               QStringLiteral(u"التوريد"), QStringLiteral(u"التنبيهات")}));
    ASSERT_EQ(tables.size(), 4);

    QStringList summary;
    for (const QList<ExportCell>& row : tables[0].rows) summary << cellTexts(row).join(u'=');
    // The overall OEE of 45% is m1 alone (0.5 × 0.9). m2 has no performance figure, so it is left
    // out and not averaged in as zero, which would halve the result.
    EXPECT_EQ(summary, (QStringList{QStringLiteral(u"عدد العربيات=12"), QStringLiteral(u"عربيات متأخرة=2"),
                                    QStringLiteral(u"متوسط زمن التحميل=1:15"), QStringLiteral(u"تشغيلات الكوكرات=18"),
                                    QStringLiteral(u"تحميص من الإجمالي=17%"), QStringLiteral(u"عدد التوقفات=2"),
                                    QStringLiteral(u"نسبة الاستفادة OEE (بدون الجودة)=45%"),
                                    QStringLiteral(u"تنبيهات تستحق المراجعة=2")}));
    EXPECT_EQ(tables[0].rows[0][1].value, ExportCell::Number(qint64(12)));

    const ExportTable& machines = tables[1];
    EXPECT_EQ(machines.title, QStringLiteral(u"الكوكرات"));
    EXPECT_EQ(machines.headers.size(), 9);
    ASSERT_EQ(machines.rows.size(), 3);
    // Times arrive in minutes and leave as hours and minutes: 95 becomes 1:35, 110, the largest
    // figure of the target range, becomes 1:50, and 12 becomes 0:12.
    EXPECT_EQ(cellTexts(machines.rows[0]),
              (QStringList{QStringLiteral(u"كوكر ١"), "14", "2.0", "1:35", "1:50", "0:12", "50%", "90%", "45%"}));
    EXPECT_EQ(cellTexts(machines.rows[1]),
              (QStringList{"K2", "3", "0.5", QStringLiteral(u"—"), QStringLiteral(u"—"), QStringLiteral(u"—"), "25%",
                           QStringLiteral(u"—"), QStringLiteral(u"—")}));
    EXPECT_EQ(cellTexts(machines.rows[2]).mid(6),
              (QStringList{QStringLiteral(u"—"), QStringLiteral(u"—"), QStringLiteral(u"—")}));
    // The stored number is the rounded 2.0 and not 2.04, so the value agrees with the text shown.
    EXPECT_EQ(machines.rows[0][2].value, ExportCell::Number(2.0));
    EXPECT_TRUE(machines.rows[0][0].bold);
    EXPECT_TRUE(machines.rows[0][8].bold);

    const ExportTable& supply = tables[2];
    ASSERT_EQ(supply.rows.size(), 4);
    EXPECT_EQ(cellTexts(supply.rows[0]), (QStringList{QStringLiteral(u"تم"), "9"}));
    EXPECT_EQ(cellTexts(supply.rows[1]), (QStringList{QString(), "1"}));  // a status the names do not hold
    EXPECT_EQ(cellTexts(supply.rows[2]), (QStringList{QStringLiteral(u"متأخر: مطحن النور"), "1"}));
    EXPECT_EQ(supply.rows[2][0].tone, CellTone::late);
    EXPECT_EQ(cellTexts(supply.rows[3]), (QStringList{QStringLiteral(u"خطة مطحن النور: 50.50 من 200"), "25%"}));

    const ExportTable& findings = tables[3];
    EXPECT_EQ(findings.title, QStringLiteral(u"ما يستحق المراجعة"));
    ASSERT_EQ(findings.rows.size(), 2);
    EXPECT_EQ(cellTexts(findings.rows[0]), (QStringList{label(AnomalyKind::overTime), QStringLiteral(u"أطول")}));
    // Severity drives the look of the first cell: the warning is bold with the late tone, the
    // notice is plain with no tone.
    EXPECT_TRUE(findings.rows[0][0].bold);
    EXPECT_EQ(findings.rows[0][0].tone, CellTone::late);
    EXPECT_FALSE(findings.rows[1][0].bold);
    EXPECT_EQ(findings.rows[1][0].tone, CellTone::none);
    for (const ExportTable& t : tables) EXPECT_EQ(t.subtitle, tables[0].subtitle);
}

TEST(ReportTablesTest, StatusRowsComeInTheStatisticsOrderAndRunsPerDayTextAgreesWithItsValue) {
    ManagementReport report = base();
    TruckStats trucks;
    // Ids that sort the other way round from the order the trucks brought them.
    trucks.byStatus = {{"a-late-one", 2}, {"z-first", 5}};
    trucks.statusOrder = {"z-first", "a-late-one"};
    report.statusNames = {{"z-first", QStringLiteral(u"جديد")}, {"a-late-one", QStringLiteral(u"تم")}};
    report.trucks = trucks;
    CookerStats cookers;
    // 0.25 and 1.25 are exact in binary, so they are true ties: rounding half to even would give
    // 0.2 and 1.2, while the table must round up to 0.3 and 1.3. The others lie clearly on one
    // side, as 1.96 does with 2.0.
    const struct {
        double perDay;
        QString text;
    } halves[] = {{0.25, "0.3"}, {1.25, "1.3"}, {1.96, "2.0"}, {2.04, "2.0"}, {0.46, "0.5"}};
    for (const auto& h : halves)
        cookers.figures << CookerFigures{machine("m", "x"), 1, h.perDay, std::nullopt, std::nullopt, std::nullopt};
    report.cookers = cookers;
    const QList<ExportTable> tables = ReportTables::managementReportTables(report);
    // Finds the sheet by title and not by position, so the test does not depend on which other
    // sheets the report brings.
    const auto sheet = std::find_if(tables.cbegin(), tables.cend(),
                                    [](const ExportTable& t) { return t.title == QStringLiteral(u"التوريد"); });
    ASSERT_NE(sheet, tables.cend());
    ASSERT_EQ(sheet->rows.size(), 2);
    EXPECT_EQ(cellTexts(sheet->rows[0]), (QStringList{QStringLiteral(u"جديد"), "5"}));
    EXPECT_EQ(cellTexts(sheet->rows[1]), (QStringList{QStringLiteral(u"تم"), "2"}));
    const auto machines = std::find_if(tables.cbegin(), tables.cend(),
                                       [](const ExportTable& t) { return t.title == QStringLiteral(u"الكوكرات"); });
    ASSERT_NE(machines, tables.cend());
    ASSERT_EQ(machines->rows.size(), std::size(halves));
    for (qsizetype i = 0; i < machines->rows.size(); ++i) {
        const ExportCell& cell = machines->rows[i][2];
        EXPECT_EQ(cell.text, halves[i].text) << halves[i].perDay;
        EXPECT_EQ(cell.value, ExportCell::Number(halves[i].text.toDouble())) << halves[i].perDay;
    }
}

TEST(ReportTablesTest, APlanWithoutATargetIsAtNoPercent) {
    ManagementReport report = base();
    PlanProgress progress;
    // With a target of 0 there is nothing to divide by; the share is expected as 0%, and the row
    // still shows the amount done. Trucks are the one part set, so the report has two sheets,
    // summary and supply.
    progress.plan = test::plan({.clientId = "c1", .target = 0});
    progress.done = 3;
    report.trucks = TruckStats{.plans = {progress}};
    const QList<ExportTable> tables = ReportTables::managementReportTables(report);
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(cellTexts(tables[1].rows.last()), (QStringList{QStringLiteral(u"خطة مطحن النور: 3 من 0"), "0%"}));
    EXPECT_EQ(cellTexts(tables[0].rows[2]), (QStringList{QStringLiteral(u"متوسط زمن التحميل"), QStringLiteral(u"—")}));
}

}  // namespace
}  // namespace tarvesk
