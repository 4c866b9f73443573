#pragma once

#include "base/core/dashboard/session_figures.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/sessions/target_book.h"
#include "base/core/trucks/plan_rules.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace tarvesk {

struct TruckStats;

// No behaviour depends on the order of the kinds.
enum class AnomalyKind { overTime, slowerThanUsual, longPause, silentCooker, longIdle, lateTrucks };

inline constexpr std::array<AnomalyKind, 6> anomalyKindValues{AnomalyKind::overTime,  AnomalyKind::slowerThanUsual,
                                                              AnomalyKind::longPause, AnomalyKind::silentCooker,
                                                              AnomalyKind::longIdle,  AnomalyKind::lateTrucks};

QString label(AnomalyKind kind);

// A later value is more severe: findings sort by it, most severe first.
enum class Severity { notice, warning };

// One finding worth a manager's review.
struct Anomaly {
    AnomalyKind kind = AnomalyKind::overTime;
    Severity severity = Severity::notice;
    QString text{};
    std::optional<QString> machineId{};  // none for truck findings
    qint64 atMs = 0;                     // the session's or the pause's start; 0 when about no moment

    bool operator==(const Anomaly&) const = default;
};

// How much of its planned time a machine worked, and how close its runs came to the usual time.
struct CookerOee {
    Machine machine{};
    double availability = 0;              // 0..1
    std::optional<double> performance{};  // 0..1; none when no run could be compared

    bool operator==(const CookerOee&) const = default;
};

// Availability, performance and findings of the cookers over a span. A pure function of its inputs.
struct CookerInsights {
    QList<CookerOee> oee{};     // machines that worked, in list order
    QList<Anomaly> findings{};  // warnings first, then the latest moment first

    // history: the sessions from 30 days before the span's start to its end, for each machine's median;
    // sessions: those of the span, or more (only the span's are counted). now is the server-corrected clock
    // in ms; today the production date.
    static CookerInsights compute(const QList<CookSession>& history, const QList<Machine>& machines, qint64 now,
                                  int plannedHoursPerDay, const QList<CookSession>& sessions, const DayRange& span,
                                  const TargetBook& targets, const QDate& today);

    // The same figures with the history given as the drying times of the days before the span (from
    // span.first - 30 on), which is all compute reads of it; the span's own runs add theirs from sessions.
    static CookerInsights computeWithEarlier(const QList<DryingTime>& earlier, const QList<Machine>& machines,
                                             qint64 now, int plannedHoursPerDay, const QList<CookSession>& sessions,
                                             const DayRange& span, const TargetBook& targets, const QDate& today);

    // Mean performance times mean availability over the rows whose performance is known.
    std::optional<double> plantOee() const;
};

// A finding for each client with 2 or more late trucks in the span, in the order of lateByClient. The
// callers append them after the sorted cooker findings.
QList<Anomaly> truckAnomalies(const TruckStats& stats, const QHash<QString, QString>& clientNames);

}  // namespace tarvesk
