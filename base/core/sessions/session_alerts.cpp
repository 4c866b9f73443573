/*
 * Works out which alerts the running sessions still have ahead of them. For each session that may
 * ring, plan() sets up a PhasePlanner, which measures the phase's net time once and appends to the
 * shared result list. Boiling and pressurizing follow the alert minutes in the settings, while the
 * other phases need a range from the target book. Nothing is kept between calls: the list is
 * computed afresh from the arguments, and key() and id() let the same alert be recognised from one
 * plan to the next.
 */
#include "base/core/sessions/session_alerts.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"

#include <algorithm>

namespace tarvesk {

namespace {

// A machine that is not in the map is replaced by the batch label, so the title still names
// something.
QString displayName(const MachinesById& machinesById, const CookSession& session) {
    const auto found = machinesById.constFind(session.machineId);
    if (found == machinesById.cend()) return session.batchLabel;
    return found->label();
}

// Decides who gets the alarms. The phase's own starter outranks the session's, and when either the
// user or the starter is unknown the phase counts as own, so an alarm is not lost for want of a
// name.
bool isOwnPhase(const SessionPhase& phase, const CookSession& session, const std::optional<QString>& userId) {
    if (!userId) return true;
    const std::optional<QString> starter = phase.startedBy ? phase.startedBy : session.startedBy;
    return !starter || *starter == *userId;
}

// Collects the alerts of one running phase. Fire times assume the phase runs on without a pause.
class PhasePlanner {
public:
    PhasePlanner(QList<PlannedAlert>& out, const CookSession& session, const SessionPhase& phase, qint64 now, bool own)
        : out_(out),
          sessionId_(session.id),
          now_(now),
          own_(own) {
        // A phase whose start lies after now is measured from its start, so its alerts count from
        // there.
        at_ = std::max(now, phase.startedAt);
        net_ = phase.netMs(at_);
    }

    // Appends one alert for the moment the net time reaches the given minutes. Example: a phase
    // begun at minute 0 with 10 minutes of pauses has a net time of 30 at minute 40, so an alert
    // for 45 fires at 45 + 40 - 30 = minute 55.
    void at(AlertKind kind, qint64 minutes, const QString& title, const QString& body, int repeat = 0) {
        // Alarm kinds are only for the phase's own user; nearlyDone and overTime are planned for
        // everyone.
        if (isAlarm(kind) && !own_) return;
        const qint64 fireAt = minutes * kMsPerMinute + at_ - net_;
        // Moments already reached are dropped one by one. With an alarm at 45 and a net time of
        // 47, the first alert is gone but the reminders at 50 and 55 are still planned.
        if (now_ >= fireAt) return;
        out_.append(PlannedAlert{sessionId_, kind, repeat, fireAt, title, body});
    }

    // The alert and two reminders five and ten minutes later.
    void alarm(AlertKind kind, qint64 minutes, const QString& title, const QString& body) {
        const QString reminder = QStringLiteral(u"تذكير: ") + body;
        at(kind, minutes, title, body);
        at(kind, minutes + 5, title, reminder, 1);
        at(kind, minutes + 10, title, reminder, 2);
    }

private:
    QList<PlannedAlert>& out_;
    QString sessionId_;
    qint64 now_;
    bool own_;
    qint64 at_ = 0;
    qint64 net_ = 0;
};

}  // namespace

bool isAlarm(AlertKind kind) {
    return kind == AlertKind::boilingDone || kind == AlertKind::pressurizingDone || kind == AlertKind::dryingSoon;
}

// These names become part of the key and so of the id; renaming one changes the identity of its
// alerts.
QString alertKindName(AlertKind kind) {
    switch (kind) {
    case AlertKind::boilingDone: return QStringLiteral("boilingDone");
    case AlertKind::pressurizingDone: return QStringLiteral("pressurizingDone");
    case AlertKind::dryingSoon: return QStringLiteral("dryingSoon");
    case AlertKind::nearlyDone: return QStringLiteral("nearlyDone");
    case AlertKind::overTime: return QStringLiteral("overTime");
    }
    return {};
}

// The first alert has no suffix, as in "s1|boilingDone"; its reminders end in "|1" and "|2", which
// keeps the three keys apart.
QString PlannedAlert::key() const {
    QString text = sessionId + u'|' + alertKindName(kind);
    if (repeat != 0) text += u'|' + QString::number(repeat);
    return text;
}

// An FNV-1a hash over the key's UTF-16 units. It uses no random seed, so a key gives the same id
// in every run.
int PlannedAlert::id() const {
    // Unsigned 32-bit arithmetic: the multiplication wraps modulo 2^32 by definition.
    quint32 h = 0x811C9DC5u;
    for (const QChar unit : key()) {
        h = (h ^ unit.unicode()) * 16'777'619u;
    }
    // Clearing the top bit keeps the id from being negative as an int.
    return static_cast<int>(h & 0x7FFFFFFFu);
}

QList<PlannedAlert> SessionAlerts::plan(const MachinesById& machinesById, qint64 now, const QList<CookSession>& running,
                                        const AppSettings& settings, const TargetBook& targets,
                                        const std::optional<QString>& userId) {
    QList<PlannedAlert> alerts;
    for (const CookSession& session : running) {
        const std::optional<SessionPhase> phase = session.currentPhase();
        // A session settled as a mistake or swapped no longer runs for anyone: it must not ring.
        const bool settledAway = session.resolution == Resolution::mistake || session.resolution == Resolution::swapped;
        // Sessions without a current phase, paused ones and those with an unsettled conflict are
        // silent too. A pause leaves the end of the phase open, so no fire time could be computed.
        if (!phase || phase->openPause() || session.conflictStatus == ConflictStatus::flagged || settledAway) continue;

        const QString name = displayName(machinesById, session);
        PhasePlanner planner(alerts, session, *phase, now, isOwnPhase(*phase, session, userId));

        if (phase->phase == CookPhase::boiling) {
            const int b = settings.boilingAlertMinutes;
            planner.alarm(
                AlertKind::boilingDone, b, name + QStringLiteral(u": انتهى وقت الغليان"),
                QStringLiteral(u"مرّت ") + QString::number(b) + QStringLiteral(u" دقيقة غليان. حوّل إلى رفع الضغط."));
            // Skips the range lookup, so boiling never gets nearlyDone or overTime.
            continue;
        }
        if (phase->phase == CookPhase::pressurizing) {
            const int p = settings.pressurizingAlertMinutes;
            planner.alarm(
                AlertKind::pressurizingDone, p, name + QStringLiteral(u": انتهى وقت رفع الضغط"),
                QStringLiteral(u"مرّت ") + QString::number(p) + QStringLiteral(u" دقيقة رفع ضغط. حوّل إلى التجفيف."));
            continue;
        }

        const std::optional<TargetRange> range = targets.of(session.machineId, session.sessionType, phase->phase);
        if (!range) continue;
        if (phase->phase == CookPhase::drying) {
            const int d = settings.dryingAlarmMinutesBefore;
            // Planned only if the warning falls after the phase's start: a minimum of 60 with 15
            // minutes' notice gives 45, while a minimum of 10 gives none. Drying then goes on to
            // the two general alerts below.
            if (range->min - d > 0) {
                planner.at(AlertKind::dryingSoon, range->min - d, name + QStringLiteral(u": اقترب وقت التجفيف المعتاد"),
                           QStringLiteral(u"باقي ") + QString::number(d) +
                               QStringLiteral(u" دقيقة على بداية النطاق المعتاد للتجفيف (") + Fmt::hm(range->min) +
                               QStringLiteral(u"–") + Fmt::hm(range->max) + QStringLiteral(u"). جهّز لإنهاء التجفيف."));
            }
        }
        const int n = settings.nearlyDoneMinutes;
        planner.at(AlertKind::nearlyDone, range->typical - n,
                   name + QStringLiteral(u": قرب انتهاء ") + longLabel(phase->phase),
                   QStringLiteral(u"باقي حوالي ") + QString::number(n) + QStringLiteral(u" دقيقة على الوقت المعتاد."));
        planner.at(AlertKind::overTime, range->max, name + QStringLiteral(u": تجاوز الوقت"),
                   longLabel(phase->phase) + QStringLiteral(u" تجاوز أقصى زمن معتاد. راجع الماكينة."));
    }
    return alerts;
}

}  // namespace tarvesk
