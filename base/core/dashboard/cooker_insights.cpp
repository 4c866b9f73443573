/*
 * Turns cook sessions into availability and performance rows per machine and a sorted list of
 * worded findings. Both entry points first reduce earlier drying times to one median per machine,
 * then call insightsOf, which picks the span's sessions once, groups them by machine and feeds the
 * same pointers to the rows and to the finding helpers. The helpers append to one shared list,
 * which is sorted only after the last of them has run. The pointers refer into the caller's
 * session and machine lists, so neither list may change during a call. Truck findings are built
 * apart from this and are not sorted here.
 */
#include "base/core/dashboard/cooker_insights.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/utils/fmt.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvesk {

namespace {

using SessionFigures::machineLabel;

constexpr double minuteMs = 60'000.0;
// Inclusive limit, compared with a pause already rounded to whole minutes.
constexpr qint64 longPauseMinutes = 60;
// Inclusive limit for a machine's mean gap; the mean must also be more than twice the plant's
// usual one.
constexpr qint64 longIdleMinutes = 90;
// A machine with fewer drying times than this gets no median, and so no slower-than-usual finding.
constexpr qsizetype medianSamples = 8;

struct FinalPhase {
    CookPhase kind;
    // Points into the session's own phase list and is never null, because finalPhase gives none
    // instead.
    const SessionPhase* phase;
};

std::optional<FinalPhase> finalPhase(const CookSession& session) {
    const CookPhase kind = SessionFigures::finalPhaseKind(session.sessionType);
    const SessionPhase* phase = SessionFigures::lastPhase(session, kind);
    if (!phase) return std::nullopt;
    return FinalPhase{kind, phase};
}

// The moment `at` stands in for the end of a phase that is still open, so callers pass the
// session's end, or now while it runs.
double netMinutes(const SessionPhase& phase, qint64 at) { return double(phase.netMs(at)) / minuteMs; }

QString hmRounded(double minutes) { return Fmt::hm(std::llround(minutes)); }

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// The list must not be empty: 0.0 / 0.0 would give NaN. Callers check before calling.
double mean(const QList<double>& values) {
    double sum = 0;
    for (const double value : values) sum += value;
    return sum / double(values.size());
}

// Machine id -> the median net drying minutes of its ended normal runs, for machines with enough of them.
std::map<QString, double> dryingMedians(const QList<DryingTime>& times) {
    std::map<QString, QList<double>> byMachine;
    for (const DryingTime& time : times) byMachine[time.machineId].append(double(time.netMs) / minuteMs);
    std::map<QString, double> medians;
    for (auto& [machineId, values] : byMachine) {
        if (values.size() < medianSamples) continue;
        std::sort(values.begin(), values.end());
        // The upper middle value, without averaging: of 8 sorted times this takes index 4, the
        // fifth shortest.
        medians.emplace(machineId, values[values.size() / 2]);
    }
    return medians;
}

using MachinesById = QHash<QString, const Machine*>;
using RunsByMachine = QHash<QString, QList<const CookSession*>>;

// Gives at most one finding per session. Exceeding the book's maximum comes first and returns, so
// the same run is not also reported as slower than the machine's median.
void addTimeFinding(QList<Anomaly>& findings, const CookSession& session, const MachinesById& machines,
                    const TargetBook& targets, const std::map<QString, double>& medians, qint64 now) {
    const std::optional<FinalPhase> final = finalPhase(session);
    if (!final) return;
    // A session still running is measured up to now, so it can be reported before it ends.
    const double minutes = netMinutes(*final->phase, session.endedAt.value_or(now));
    // Made only for a finding: most runs give none.
    const auto prefix = [&] {
        // The lookup gives null for a machine that is not listed, which machineLabel turns into
        // empty text.
        return machineLabel(machines.value(session.machineId)) + QStringLiteral(u" · ") + hmRounded(minutes);
    };

    const std::optional<TargetRange> usual =
        SessionFigures::usualTime(targets, session.machineId, session.sessionType, final->kind);
    // Strictly over: a run of exactly the maximum gives no finding. The unrounded minutes are
    // compared, so the text can show the same time for both when the excess is under half a
    // minute.
    if (usual && minutes > usual->max) {
        const QString running = session.endedAt ? QString() : QStringLiteral(u" وما زالت تعمل");
        findings.append(Anomaly{
            .kind = AnomalyKind::overTime,
            .severity = Severity::warning,
            .text = prefix() + QStringLiteral(u": أكثر من الحد الأقصى (") + Fmt::hm(usual->max) + u')' + running + u'.',
            .machineId = session.machineId,
            .atMs = session.startedAt,
        });
        return;
    }
    const auto median = medians.find(session.machineId);
    // The medians come from normal runs only, so a roasting run is not held against them. With a
    // median of 200 minutes, a run of 300 passes and one of 301 is reported.
    if (median != medians.end() && session.sessionType == SessionType::normal && minutes > 1.5 * median->second) {
        findings.append(Anomaly{
            .kind = AnomalyKind::slowerThanUsual,
            .severity = Severity::notice,
            .text = prefix() + QStringLiteral(u": أبطأ من المعتاد لهذه الماكينة (") + hmRounded(median->second) +
                    QStringLiteral(u")."),
            .machineId = session.machineId,
            .atMs = session.startedAt,
        });
    }
}

void addPauseFindings(QList<Anomaly>& findings, const CookSession& session, const MachinesById& machines, qint64 now) {
    for (const PhasePause& pause : session.pauses()) {
        // Rounding comes before the comparison, so a pause of 59 minutes 30 seconds counts as 60
        // and is reported. A pause not yet resumed is measured up to now.
        const qint64 minutes = SessionFigures::pauseMinutes(pause, now);
        if (minutes < longPauseMinutes) continue;
        const QString lasting = pause.resumedAt ? QString() : QStringLiteral(u" وما زال قائماً");
        findings.append(Anomaly{
            .kind = AnomalyKind::longPause,
            .severity = Severity::warning,
            .text = machineLabel(machines.value(session.machineId)) +
                    QStringLiteral(u": توقف ") + Fmt::hm(minutes) + QStringLiteral(u" (") + label(pause.reason) + u')' +
                    lasting + u'.',
            .machineId = session.machineId,
            .atMs = pause.pausedAt,
        });
    }
}

// Compares each machine's mean gap between runs with the middle one of all machines, so a plant
// with long gaps everywhere does not report every machine.
void addIdleFindings(QList<Anomaly>& findings, const RunsByMachine& runs, const QList<Machine>& machines) {
    struct MeanGap {
        const Machine* machine;
        qint64 minutes;
    };
    QList<MeanGap> means;
    for (const Machine& machine : machines) {
        qint64 sum = 0;
        qint64 count = 0;
        for (const qint64 gapMs : SessionFigures::gapsMs(runs.value(machine.id))) {
            // Whole minutes, cut off rather than rounded: a gap under a minute becomes 0 and is
            // skipped below, as are the negative gaps of overlapping runs. Skipped gaps do not
            // enter the count either, so they do not pull the mean down.
            const qint64 minutes = gapMs / 60'000;
            if (minutes <= 0) continue;
            sum += minutes;
            ++count;
        }
        // Checking the count keeps the division from dividing by zero; a machine without a usable
        // gap takes no part in the comparison.
        if (count > 0) means.append(MeanGap{&machine, sum / count});
    }
    // A single machine has nothing to be compared with. This also keeps the index into the sorted
    // list valid.
    if (means.size() < 2) return;

    QList<qint64> sorted;
    for (const MeanGap& gap : means) sorted.append(gap.minutes);
    std::sort(sorted.begin(), sorted.end());
    // The middle mean, or the upper of the two middle ones for an even count.
    const qint64 usual = sorted[sorted.size() / 2];
    for (const MeanGap& gap : means) {
        // Both conditions must hold. With means of 40, 50 and 120 minutes the usual is 50, and 120
        // is reported because it reaches 90 and exceeds 100; a mean of exactly 100 would not be.
        if (gap.minutes < longIdleMinutes || gap.minutes <= 2 * usual) continue;
        findings.append(Anomaly{
            .kind = AnomalyKind::longIdle,
            .severity = Severity::notice,
            .text = machineLabel(gap.machine) + QStringLiteral(u": متوسط الفراغ بين التشغيلات ") +
                    Fmt::hm(gap.minutes) + QStringLiteral(u" (المعتاد في المصنع ") + Fmt::hm(usual) +
                    QStringLiteral(u")."),
            .machineId = gap.machine->id,
            .atMs = 0,
        });
    }
}

}  // namespace

QString label(AnomalyKind kind) {
    switch (kind) {
    case AnomalyKind::overTime: return QStringLiteral(u"تجاوز الزمن");
    case AnomalyKind::slowerThanUsual: return QStringLiteral(u"أبطأ من المعتاد");
    case AnomalyKind::longPause: return QStringLiteral(u"توقف طويل");
    case AnomalyKind::silentCooker: return QStringLiteral(u"ماكينة بلا تشغيل");
    case AnomalyKind::longIdle: return QStringLiteral(u"فراغ طويل بين التشغيلات");
    case AnomalyKind::lateTrucks: return QStringLiteral(u"عربيات متأخرة");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its text.
    return {};
}

namespace {

// The common part of both entry points, which differ only in where the medians come from.
CookerInsights insightsOf(const std::map<QString, double>& medians, const QList<Machine>& machines, qint64 now,
                          int plannedHoursPerDay, const QList<CookSession>& sessions, const DayRange& span,
                          const TargetBook& targets, const QDate& today) {
    CookerInsights insights;
    const QList<const CookSession*> counted = SessionFigures::counted(sessions, span);
    const int days = spanDaysSoFar(span, today);
    // The planned time of one machine up to today: 20 hours a day over 7 days make 8400 minutes.
    const double plannedMinutes = double(plannedHoursPerDay) * days * 60;
    const RunsByMachine runsByMachine = SessionFigures::runsByMachine(counted);
    const MachinesById machinesById = SessionFigures::machinesById(machines);

    // Holds addresses of elements of machines. The search for silent machines below compares these
    // addresses, so it must walk the same list and not a copy.
    QList<const Machine*> worked;
    for (const Machine& machine : machines) {
        const QList<const CookSession*> runs = runsByMachine.value(machine.id);
        if (runs.isEmpty()) continue;
        worked.append(&machine);

        qint64 workedMs = 0;
        QList<double> performances;
        for (const CookSession* each : runs) {
            const CookSession& run = *each;
            // Runs still going count towards the worked time up to now, although they give no
            // performance below.
            workedMs += run.netMs(now);
            const std::optional<FinalPhase> final = finalPhase(run);
            if (!run.endedAt || !final) continue;
            const std::optional<TargetRange> usual =
                SessionFigures::usualTime(targets, machine.id, run.sessionType, final->kind);
            const double minutes = netMinutes(*final->phase, *run.endedAt);
            // The check for minutes above 0 prevents a division by zero. A typical time of 240
            // against 300 minutes gives 0.8; against 200 it would give 1.2, which is cut to 1 so
            // that a fast run cannot make up for a slow one.
            if (usual && minutes > 0) performances.append(clamp01(usual->typical / minutes));
        }
        // Zero planned minutes give an availability of 0 instead of a division by zero, and a
        // machine that worked longer than planned stays at 1. With 4200 of 8400 planned minutes
        // worked it is 0.5.
        insights.oee.append(CookerOee{
            .machine = machine,
            .availability = plannedMinutes == 0 ? 0.0 : clamp01(double(workedMs) / minuteMs / plannedMinutes),
            .performance = performances.isEmpty() ? std::nullopt : std::optional(mean(performances)),
        });
    }

    QList<Anomaly>& findings = insights.findings;
    for (const CookSession* session : counted) addTimeFinding(findings, *session, machinesById, targets, medians, now);
    for (const CookSession* session : counted) addPauseFindings(findings, *session, machinesById, now);

    // An idle machine stands out only when at least two others worked; in a span with little or no
    // work there is nothing to report.
    if (worked.size() >= 2) {
        for (const Machine& machine : machines) {
            if (!machine.active || worked.contains(&machine)) continue;
            findings.append(Anomaly{
                .kind = AnomalyKind::silentCooker,
                .severity = Severity::notice,
                .text = machineLabel(&machine) + QStringLiteral(u": لا تشغيلات في هذه الفترة بينما عملت ") +
                        QString::number(worked.size()) + QStringLiteral(u" ماكينات."),
                .machineId = machine.id,
                .atMs = 0,
            });
        }
    }
    addIdleFindings(findings, runsByMachine, machines);

    // Findings about no moment carry 0 and so come after the dated ones of their severity. The
    // sort is stable, so equal findings keep the order in which they were appended: silent
    // machines stay before long gaps, both in machine order.
    std::stable_sort(findings.begin(), findings.end(), [](const Anomaly& a, const Anomaly& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.atMs > b.atMs;
    });
    return insights;
}

}  // namespace

// The history is not cut to any days here: every session in it that has a drying time goes into
// the medians, so the caller chooses the window.
CookerInsights CookerInsights::compute(const QList<CookSession>& history, const QList<Machine>& machines, qint64 now,
                                       int plannedHoursPerDay, const QList<CookSession>& sessions, const DayRange& span,
                                       const TargetBook& targets, const QDate& today) {
    return insightsOf(dryingMedians(SessionFigures::dryingTimes(history)), machines, now, plannedHoursPerDay, sessions,
                      span, targets, today);
}

CookerInsights CookerInsights::computeWithEarlier(const QList<DryingTime>& earlier, const QList<Machine>& machines,
                                                  qint64 now, int plannedHoursPerDay,
                                                  const QList<CookSession>& sessions, const DayRange& span,
                                                  const TargetBook& targets, const QDate& today) {
    QList<DryingTime> times = earlier;
    for (const CookSession& session : sessions) {
        // The list may reach beyond the span. Without this check, a session from before the span
        // could enter the medians twice, once from here and once from the earlier times.
        if (session.productionDate < span.first || span.last < session.productionDate) continue;
        if (std::optional<DryingTime> time = SessionFigures::dryingTime(session)) times.append(*std::move(time));
    }
    return insightsOf(dryingMedians(times), machines, now, plannedHoursPerDay, sessions, span, targets, today);
}

std::optional<double> CookerInsights::plantOee() const {
    QList<double> performances;
    QList<double> availabilities;
    for (const CookerOee& row : oee) {
        // Such a row is left out of both means, so that they cover the same machines.
        if (!row.performance) continue;
        performances.append(*row.performance);
        availabilities.append(row.availability);
    }
    if (performances.isEmpty()) return std::nullopt;
    return mean(performances) * mean(availabilities);
}

QList<Anomaly> truckAnomalies(const TruckStats& stats, const QHash<QString, QString>& clientNames) {
    QList<Anomaly> findings;
    for (const LateCount& late : stats.lateByClient) {
        if (late.count < 2) continue;
        // A client id missing from the names leaves the name part of the text empty; the finding
        // is still made.
        findings.append(Anomaly{
            .kind = AnomalyKind::lateTrucks,
            .severity = Severity::warning,
            .text = clientNames.value(late.clientId) + QStringLiteral(u": ") + QString::number(late.count) +
                    QStringLiteral(u" عربيات متأخرة."),
            .machineId = std::nullopt,
            .atMs = 0,
        });
    }
    return findings;
}

}  // namespace tarvesk
