/*
 * Feeds hand-made cooking runs of one production day to the insights and checks two results:
 * availability and performance per machine with the plant figure, and the list of findings. The
 * local `compute` fixes the span and the working hours; a test varies machines, runs, targets,
 * past runs and the current moment. Findings are mostly compared as complete lists of texts or
 * kinds, so an extra, missing or misplaced one fails the test. Late trucks come from a separate
 * function that works on truck statistics.
 */
#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/truck_stats.h"
#include "tests/base/core/dashboard/session_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::drying;
using test::isoDay;
using test::machine;
using test::minute;
using test::pause;
using test::run;
using test::t0;

const QDate kDay = isoDay("2024-03-12");
// Built from `kDay`, which must stay above it: constants of one file are initialized in order.
const DayRange oneDay{kDay, kDay};

// Keeps the order of the findings, so comparing the result also checks the sorting.
QList<AnomalyKind> kindsOf(const QList<Anomaly>& findings) {
    QList<AnomalyKind> kinds;
    for (const Anomaly& a : findings) kinds.append(a.kind);
    return kinds;
}

QStringList textsOf(const QList<Anomaly>& findings) {
    QStringList texts;
    for (const Anomaly& a : findings) texts.append(a.text);
    return texts;
}

// Ended normal runs of drying 100, 101, ... minutes on the days before the span.
QList<CookSession> history(const QString& machineId, int count) {
    QList<CookSession> runs;
    // Run i lies i + 1 days before the span and lasts 100 + i minutes. Production day and start
    // time move back together, 1440 minutes a day.
    for (int i = 0; i < count; ++i) {
        runs.append(drying(machineId, kDay.addDays(-1 - i), t0 - (i + 1) * 1440 * minute, 100 + i));
    }
    return runs;
}

// Takes the arguments in the order in which tests vary them, unlike the real function. The default
// `now` lies after the end of the runs in tests that leave it out, so none of them is cut short.
CookerInsights compute(const QList<Machine>& machines, const QList<CookSession>& sessions,
                       const TargetBook& targets = TargetBook{}, const QList<CookSession>& past = {},
                       qint64 now = t0 + 2000 * minute) {
    // 16 is the number of hours that availability is measured against.
    return CookerInsights::compute(past, machines, now, 16, sessions, oneDay, targets, kDay);
}

TEST(CookerInsightsTest, AvailabilityPerformanceAndThePlantFigure) {
    const QList<Machine> machines{machine("M1", true, QStringLiteral(u"كوكر 1")), machine("M2"), machine("M3"),
                                  machine("M4")};
    // M3's usual time was typed as 0:00-0:00: there is nothing to compare its runs with.
    const TargetBook targets{{test::manualTarget("M1", SessionType::normal, CookPhase::drying, 100, 140),
                              test::manualTarget("M2", SessionType::normal, CookPhase::drying, 100, 140),
                              test::manualTarget("M3", SessionType::normal, CookPhase::drying, 0, 0)}};
    // Availability counts all phases: M1 ran 210 + 150 = 360 minutes, M2 1200. Performance
    // compares drying alone with the middle of the target range, here (100 + 140) / 2 = 120. Both
    // ratios stop at 1: M2 would otherwise reach 1.25 and 1.2.
    const QList<CookSession> sessions{
        run({.machineId = "M1", .day = kDay, .phases = {{CookPhase::boiling, 210}, {CookPhase::drying, 150}}}),
        run({.machineId = "M2", .day = kDay, .phases = {{CookPhase::boiling, 1100}, {CookPhase::drying, 100}}}),
        drying("M3", kDay, t0, 30),
    };

    const CookerInsights insights = compute(machines, sessions, targets);

    ASSERT_EQ(insights.oee.size(), 3);                      // M4 did not work
    EXPECT_DOUBLE_EQ(insights.oee[0].availability, 0.375);  // 6 h of 16
    EXPECT_DOUBLE_EQ(*insights.oee[0].performance, 0.8);    // typical 120 over 150
    EXPECT_DOUBLE_EQ(insights.oee[1].availability, 1.0);    // 20 h
    EXPECT_DOUBLE_EQ(*insights.oee[1].performance, 1.0);    // faster than typical
    EXPECT_DOUBLE_EQ(insights.oee[2].availability, 30.0 / 960);
    EXPECT_EQ(insights.oee[2].performance, std::nullopt);
    // Mean performance (0.8 + 1.0) / 2 times mean availability (0.375 + 1.0) / 2. Counting M3's
    // availability would pull the second mean down although its performance is unknown.
    EXPECT_DOUBLE_EQ(*insights.plantOee(), 0.9 * 0.6875);  // M3 enters neither mean

    // The text shows the machine's name where it has one, while `machineId` below keeps the id.
    EXPECT_EQ(textsOf(insights.findings),
              (QStringList{QStringLiteral(u"كوكر 1 · 2:30: أكثر من الحد الأقصى (2:20)."),
                           QStringLiteral(u"M4: لا تشغيلات في هذه الفترة بينما عملت 3 ماكينات.")}));
    EXPECT_EQ(insights.findings[0].machineId, "M1");
    EXPECT_EQ(insights.findings[0].atMs, t0);
    EXPECT_EQ(insights.findings[0].severity, Severity::warning);
}

// M1 has neither a target nor past runs. It still gets its own entry, but the plant figure is
// absent rather than 0.
TEST(CookerInsightsTest, NoKnownPerformanceGivesNoPlantFigure) {
    const CookerInsights insights = compute({machine("M1")}, {drying("M1", kDay, t0, 90)});
    ASSERT_EQ(insights.oee.size(), 1);
    EXPECT_EQ(insights.plantOee(), std::nullopt);
}

TEST(CookerInsightsTest, OverTimeAndSlowerThanTheMachinesMedian) {
    const QList<Machine> machines{machine("M1"), machine("M2")};
    // M2 has a usual time of 100..140; M1 has none.
    const TargetBook targets{{test::manualTarget("M2", SessionType::normal, CookPhase::drying, 100, 140)}};
    struct Case {
        const char* what;
        QString machineId;
        int historyRuns;
        std::optional<double> minutes;  // none: still drying, 150 minutes at now
        QStringList texts;
    };
    // The middle runs of 100..107 last 103 and 104 minutes and the median counts as 104, so the
    // limit is 1.5 × 104 = 156, itself still allowed. M2's 160 minutes exceed that as well as its
    // maximum of 140, and only the maximum is reported.
    const QList<Case> cases{
        {"7 runs give no median", "M1", 7, 200, {}},
        {"8 runs of 100..107: median 104, above 156 reported",
         "M1",
         8,
         157,
         {QStringLiteral(u"M1 · 2:37: أبطأ من المعتاد لهذه الماكينة (1:44).")}},
        {"exactly 1.5 times the median is not", "M1", 8, 156, {}},
        {"over the maximum is never also slower",
         "M2",
         8,
         160,
         {QStringLiteral(u"M2 · 2:40: أكثر من الحد الأقصى (2:20).")}},
        {"still running past the maximum",
         "M2",
         0,
         std::nullopt,
         {QStringLiteral(u"M2 · 2:30: أكثر من الحد الأقصى (2:20) وما زالت تعمل.")}},
        {"at the maximum is not over", "M2", 0, 140, {}},
    };
    // Both machines are listed but only one runs in each case. That is too few for a
    // silent-machine finding, so the idle one adds no text.
    for (const Case& c : cases) {
        const CookSession session =
            run({.machineId = c.machineId, .day = kDay, .start = t0, .phases = {{CookPhase::drying, c.minutes}}});
        // `now` matters for the run without an end: at 150 minutes it reads as 2:30.
        const CookerInsights insights =
            compute(machines, {session}, targets, history(c.machineId, c.historyRuns), t0 + 150 * minute);
        EXPECT_EQ(textsOf(insights.findings), c.texts) << c.what;
    }
}

TEST(CookerInsightsTest, PausesOfAnHourOrMore) {
    struct Case {
        const char* what;
        qint64 lengthMs;
        bool open;
        PauseReason reason;
        QStringList texts;
    };
    // Lengths are rounded to whole minutes before the comparison with 60: 59 minutes and 30
    // seconds become 60, 59 minutes and 24 seconds become 59.
    const QList<Case> cases{
        {"59.5 minutes count as 60",
         59 * minute + 30'000,
         false,
         PauseReason::powerCut,
         {QStringLiteral(u"M1: توقف 1:00 (عطل كهرباء).")}},
        {"59.4 minutes do not", 59 * minute + 24'000, false, PauseReason::powerCut, {}},
        {"an open pause up to now",
         75 * minute,
         true,
         PauseReason::maintenance,
         {QStringLiteral(u"M1: توقف 1:15 (صيانة) وما زال قائماً.")}},
    };
    for (const Case& c : cases) {
        const qint64 start = t0 + 10 * minute;
        // The run has no end, no target and no history, so neither an over-time nor a slower
        // finding can mix with the pause.
        const CookSession session =
            run({.machineId = "M1",
                 .day = kDay,
                 .phases = {{CookPhase::drying, std::nullopt}},
                 .pauses = {pause(start, c.open ? std::nullopt : std::optional(start + c.lengthMs), c.reason)}});
        // `now` is the end of a closed pause and the measuring point of an open one, so `lengthMs`
        // is the pause's length in both cases.
        const CookerInsights insights = compute({machine("M1")}, {session}, TargetBook{}, {}, start + c.lengthMs);
        EXPECT_EQ(textsOf(insights.findings), c.texts) << c.what;
        // A pause is dated by its own start, ten minutes into the run, not by the start of the
        // run.
        for (const Anomaly& a : insights.findings) EXPECT_EQ(a.atMs, start) << c.what;
    }
}

TEST(CookerInsightsTest, SilentCookersNeedTwoWorkingMachines) {
    const QList<Machine> machines{machine("M1"), machine("M2"), machine("idle"), machine("off", false)};
    const QList<CookSession> one{drying("M1", kDay, t0, 90)};
    // With M1 alone at work, M2 and "idle" are both silent and neither is reported.
    EXPECT_TRUE(compute(machines, one).findings.isEmpty());

    const QList<CookSession> two{drying("M1", kDay, t0, 90), drying("M2", kDay, t0, 90)};
    const QList<Anomaly> findings = compute(machines, two).findings;
    ASSERT_EQ(findings.size(), 1);
    // "off" ran nothing either, but an inactive machine is not expected to. The finding has no run
    // to point at, so its time is 0.
    EXPECT_EQ(findings[0], (Anomaly{.kind = AnomalyKind::silentCooker,
                                    .severity = Severity::notice,
                                    .text = QStringLiteral(u"idle: لا تشغيلات في هذه الفترة بينما عملت 2 ماكينات."),
                                    .machineId = QStringLiteral("idle"),
                                    .atMs = 0}));
}

TEST(CookerInsightsTest, LongIdleAgainstThePlantsUsualGap) {
    // Two 10-minute runs of one production day, `gap` minutes apart.
    const auto pair = [](const QString& machineId, int gap) {
        // The second run starts 10 + `gap` minutes after the first, which itself takes 10, so
        // exactly `gap` minutes lie free between them.
        return QList<CookSession>{drying(machineId, kDay, t0, 10), drying(machineId, kDay, t0 + (10 + gap) * minute, 10)};
    };
    const QList<Machine> machines{machine("A"), machine("B"), machine("C")};

    // The gaps are 30, 40 and 100. The usual one is their median, 40; their mean would read 0:57.
    const QList<CookSession> three = pair("A", 30) + pair("B", 40) + pair("C", 100);
    EXPECT_EQ(textsOf(compute(machines, three).findings),
              (QStringList{QStringLiteral(u"C: متوسط الفراغ بين التشغيلات 1:40 (المعتاد في المصنع 0:40).")}));

    const QList<CookSession> two = pair("A", 30) + pair("C", 100);
    // B is left out of the machines on purpose: with two others working it would be reported as
    // silent. C's gap is still 100, yet two machines yield no finding.
    EXPECT_TRUE(compute({machines[0], machines[2]}, two).findings.isEmpty());
}

TEST(CookerInsightsTest, WarningsFirstThenTheLatestMoment) {
    const QList<Machine> machines{machine("M1"), machine("M2"), machine("M3")};
    const TargetBook targets{{test::manualTarget("M1", SessionType::normal, CookPhase::drying, 100, 140)}};
    const QList<CookSession> sessions{
        drying("M1", kDay, t0, 150),                 // over time at t0
        drying("M2", kDay, t0 + 500 * minute, 200),  // slower at t0 + 500
        run({.machineId = "M2",                     // a long pause at t0 + 820
             .day = kDay,
             .start = t0 + 800 * minute,
             .phases = {{CookPhase::drying, 150}},
             .pauses = {pause(t0 + 820 * minute, t0 + 910 * minute)}}),
    };
    // The history puts M2's limit at 156 minutes: its run of 200 is slower than usual, its run of
    // 150 is not. M3 has no runs while two machines worked, which adds the silent one.
    const CookerInsights insights = compute(machines, sessions, targets, history("M2", 8));
    // The two warnings come first, the pause at 820 before the over-time run at 0. The slower run
    // at 500 is later than the latter but ranks below it, because severity is compared before
    // time.
    EXPECT_EQ(kindsOf(insights.findings),
              (QList<AnomalyKind>{AnomalyKind::longPause, AnomalyKind::overTime, AnomalyKind::slowerThanUsual,
                                  AnomalyKind::silentCooker}));
}

TEST(CookerInsightsTest, KindLabels) {
    QStringList labels;
    // Walks the full list of kinds, so a kind added there fails this test until its label is
    // listed here in the same position.
    for (const AnomalyKind kind : anomalyKindValues) labels.append(label(kind));
    EXPECT_EQ(labels, (QStringList{QStringLiteral(u"تجاوز الزمن"), QStringLiteral(u"أبطأ من المعتاد"),
                                   QStringLiteral(u"توقف طويل"), QStringLiteral(u"ماكينة بلا تشغيل"),
                                   QStringLiteral(u"فراغ طويل بين التشغيلات"), QStringLiteral(u"عربيات متأخرة")}));
}

TEST(CookerInsightsTest, ClientsWithTwoOrMoreLateTrucks) {
    TruckStats stats;
    // One late truck is not enough, so c1 is left out although its name is known. c3 has no entry
    // among the names: it is still reported, with nothing before the colon.
    stats.lateByClient = {{"c1", 1}, {"c2", 3}, {"c3", 2}};
    const QList<Anomaly> findings =
        truckAnomalies(stats, {{"c1", QStringLiteral(u"الأهرام")}, {"c2", QStringLiteral(u"النيل")}});
    EXPECT_EQ(textsOf(findings),
              (QStringList{QStringLiteral(u"النيل: 3 عربيات متأخرة."), QStringLiteral(u": 2 عربيات متأخرة.")}));
    for (const Anomaly& a : findings) {
        EXPECT_EQ(a.kind, AnomalyKind::lateTrucks);
        EXPECT_EQ(a.severity, Severity::warning);
        // The finding concerns a client, so no machine is set.
        EXPECT_EQ(a.machineId, std::nullopt);
    }
}

}  // namespace
}  // namespace tarvesk
