/*
 * Composes truck notifications from current data: a summary for the start of the next production
 * day, warnings on active clients' plans, and notices of statuses that differ from an earlier
 * snapshot. Each entry point returns a list and leaves delivery to its caller. Numeric ids for
 * plans and trucks are hashed into fixed ranges, so the same subject gets the same id again, while
 * the text key also carries what makes the alert distinct, such as a date or the new status.
 */
#include "base/core/trucks/truck_alerts.h"

#include "base/core/sessions/session_rules.h"
#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace tarvesk {

namespace {

// Plan warnings occupy ids 7100 to 7899 and status changes 7900 to 7998. Widening the first span
// without moving the second base would make them overlap.
constexpr int kPlanWarningBase = 7100;
constexpr quint32 kPlanWarningSpan = 800;
constexpr int kStatusChangeBase = 7900;
constexpr quint32 kStatusChangeSpan = 99;

// Rounds to a whole percent, half away from zero: 0.125 becomes 13.
QString percent(double share) { return QString::number(static_cast<qint64>(std::round(share * 100))); }

QHash<QString, Client> byId(const QList<Client>& clients) {
    QHash<QString, Client> result;
    result.reserve(clients.size());
    for (const Client& client : clients) result.insert(client.id, client);
    return result;
}

// Counts per name, in the order the names first appear.
class Tally {
public:
    // A linear search over a list, because a QHash would lose the order of first appearance that
    // joined() prints.
    void add(const QString& name) {
        for (auto& entry : entries_) {
            if (entry.first == name) {
                ++entry.second;
                return;
            }
        }
        entries_.append({name, 1});
    }
    int total() const {
        int sum = 0;
        for (const auto& entry : entries_) sum += entry.second;
        return sum;
    }
    bool isEmpty() const { return entries_.isEmpty(); }
    QString joined(const QString& separator) const {
        QStringList parts;
        for (const auto& [name, count] : entries_) parts.append(name + u' ' + QString::number(count));
        return parts.join(separator);
    }

private:
    QList<std::pair<QString, int>> entries_;
};

}  // namespace

// 32-bit FNV-1a over the UTF-8 bytes; the unsigned wrap-around on multiplication is part of it.
// qHash would not do, since its seed can differ between runs and the ids built from this value
// would then change.
quint32 TruckAlerts::stableHash(const QString& text) {
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // Without the cast, a signed char above 0x7F, as in Arabic text, would be sign-extended
        // and disturb the upper 24 bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

// A plan without an id falls back to its client's id, so such plans of one client share a warning
// id.
int TruckAlerts::planWarningId(const ClientPlan& plan) {
    return kPlanWarningBase + int(stableHash(plan.id.value_or(plan.clientId)) % kPlanWarningSpan);
}

int TruckAlerts::statusChangeId(const QString& truckId) {
    return kStatusChangeBase + int(stableHash(truckId) % kStatusChangeSpan);
}

QDateTime TruckAlerts::nextDayStart(const QDateTime& now, int dayStartHour) {
    const QDate day = DateUtilsX::addDays(SessionRules::productionDate(now, dayStartHour), 1);
    // The first moment of the day that exists, not necessarily midnight. It serves as a lower
    // bound for the candidates and as the fallback when none fits.
    const QDateTime start = day.startOfDay(Qt::LocalTime);
    // The hour may fall in a clock-change gap (a zone that jumps at midnight): take the first local
    // minute that exists at or after it.
    for (int minute = dayStartHour * 60; minute < 48 * 60; ++minute) {
        // The search may run on into the following day: minute 1500 is one day and 60 minutes, so
        // 01:00 on the next date.
        const QDate on = day.addDays(minute / (24 * 60));
        const QTime at = QTime(0, 0).addSecs((minute % (24 * 60)) * 60);
        const QDateTime candidate(on, at, Qt::LocalTime);
        // For a local time inside a gap, QDateTime may be invalid or may come back shifted, so the
        // resulting time is also compared with the one asked for.
        if (candidate.isValid() && candidate.time() == at && candidate >= start) return candidate;
    }
    return start;
}

QList<TruckAlert> TruckAlerts::morning(const QList<Client>& clients, const QList<Delivery>& trucks,
                                       const QDateTime& now, int dayStartHour, const StatusBook& book) {
    const QDateTime fire = nextDayStart(now, dayStartHour);
    // The day is that of the firing time, not of now, so the texts are right when they appear: for
    // an alert firing on the 10th, trucks of the 10th are today's and an open truck of the 9th is
    // late.
    const QDate day = fire.date();
    const QString unknown = QStringLiteral(u"؟");
    const QHash<QString, Client> clientById = byId(clients);

    Tally today;
    Tally late;
    for (const Delivery& truck : trucks) {
        if (truck.scheduledDate == day && !book.isCancelled(truck.statusId)) {
            // A truck whose status id is not in the book is not cancelled, so it still counts,
            // under the question mark.
            const std::optional<DeliveryStatus> status = book[truck.statusId];
            today.add(status ? status->nameAr : unknown);
        }
        // A truck of the current day still open when the next one starts is late too.
        if (truck.scheduledDate < day && book.isOpen(truck.statusId)) {
            const auto client = clientById.constFind(truck.clientId);
            late.add(client != clientById.cend() ? client->nameAr : unknown);
        }
    }

    QList<TruckAlert> alerts;
    // An empty tally yields no alert, so a day without trucks stays silent.
    if (!today.isEmpty()) {
        alerts.append(TruckAlert{
            .id = morningId,
            .key = QStringLiteral("morning:") + DateUtilsX::toIsoDate(day),
            .title = QStringLiteral(u"عربيات اليوم: ") + QString::number(today.total()),
            .body = today.joined(QStringLiteral(u" · ")),
            .at = fire,
        });
    }
    if (!late.isEmpty()) {
        alerts.append(TruckAlert{
            .id = lateId,
            .key = QStringLiteral("late:") + DateUtilsX::toIsoDate(day),
            .title = QStringLiteral(u"عربيات متأخرة: ") + QString::number(late.total()),
            .body = late.joined(QStringLiteral(u"، ")),
            .at = fire,
        });
    }
    return alerts;
}

QList<TruckAlert> TruckAlerts::plans(const QList<Client>& clients, const QList<Delivery>& trucks,
                                     const QList<ClientPlan>& plans, const StatusBook& book, const QDate& today,
                                     double defaultTons) {
    // Built once and shared by all clients in the loop.
    const PlanLedger ledger = PlanLedger::build(trucks, plans, book, defaultTons);
    QList<TruckAlert> alerts;
    for (const Client& client : clients) {
        if (!client.active) continue;
        const std::optional<PlanHeadline> headline = ledger.headline(client.id, today, today, today);
        if (!headline) continue;
        const PlanProgress progress = ledger.progressOf(headline->main, book);
        const ClientPlan& plan = progress.plan;
        const Period& period = progress.period;
        const QString planId = plan.id.value_or(QString());
        const QString periodStart = DateUtilsX::toIsoDate(period.start);
        const double share = progress.share();

        TruckAlert alert;
        // The branches are exclusive, so a client gets at most one warning. Exceeding comes first
        // and looks at booked trucks or tons, while the later branches look at the delivered
        // share; an overbooked plan is therefore reported even when little has been delivered.
        if (progress.exceeded()) {
            const QString booked = plan.unit == PlanUnit::trucks
                                       ? QString::number(progress.trucks) + QStringLiteral(u" عربية")
                                       : Fmt::amount(progress.booked) + QStringLiteral(u" طن");
            // An open batch has only the sentinel as its end, so the text names the start alone.
            const QString when = progress.openEnded()
                                     ? QStringLiteral(u"في الدفعة من ") + Fmt::date(period.start)
                                     : QStringLiteral(u"في الفترة ") + Fmt::range(period.start, period.end);
            alert.key = QStringLiteral("exceeded:") + planId + u':' + periodStart;
            alert.title = QStringLiteral(u"تجاوز خطة ") + client.nameAr;
            alert.body = QStringLiteral(u"المسجل ") + booked + QStringLiteral(u" والمستهدف ") +
                         Fmt::amount(plan.target) + u' ' + when + u'.';
        } else if (share >= 0.9 && share < 1) {
            // 45 of 50 tons gives 0.9 and lands here; 50 of 50 gives 1 and does not. The key holds
            // the period's start, so it stays the same for the whole period.
            alert.key = QStringLiteral("nearly:") + planId + u':' + periodStart;
            alert.title = QStringLiteral(u"خطة ") + client.nameAr + QStringLiteral(u" قاربت على الاكتمال");
            alert.body = progress.label() + QStringLiteral(" (") + percent(share) + QStringLiteral("%).");
        } else if (progress.behindPace(today)) {
            // Halfway through a period with a quarter delivered, the gap of 0.25 passes the 0.2
            // limit. This key holds today's date instead of the period's start, so it differs from
            // day to day. A batch has an elapsed share of 0, so slow delivery does not bring it
            // here.
            alert.key = QStringLiteral("behind:") + planId + u':' + DateUtilsX::toIsoDate(today);
            alert.title = QStringLiteral(u"خطة ") + client.nameAr + QStringLiteral(u" متأخرة عن المعدل");
            alert.body = QStringLiteral(u"تم ") + percent(share) + QStringLiteral(u"% من الخطة (") + progress.label() +
                         QStringLiteral(u") ومضى ") + percent(progress.elapsedShare(today)) +
                         QStringLiteral(u"% من الفترة.");
        } else {
            continue;
        }
        // The id ignores the kind of warning: a plan that goes from behind to exceeded keeps its
        // id while its key changes.
        alert.id = planWarningId(plan);
        alerts.append(alert);
    }
    return alerts;
}

QList<TruckAlert> TruckAlerts::statusChanges(const QHash<QString, QString>& previous, const QSet<QString>& changedHere,
                                             const QList<Client>& clients, const QList<Delivery>& trucks,
                                             const StatusBook& book) {
    const QHash<QString, Client> clientById = byId(clients);
    QList<TruckAlert> alerts;
    for (const Delivery& truck : trucks) {
        const auto before = previous.constFind(truck.id);
        // A truck missing from the snapshot has no former status to compare with, and trucks
        // listed in changedHere are left out even when their status differs.
        if (before == previous.cend() || *before == truck.statusId || changedHere.contains(truck.id)) continue;
        const auto client = clientById.constFind(truck.clientId);
        // Either status may be missing from the book; its name is then left blank and the alert is
        // still made.
        const std::optional<DeliveryStatus> present = book[truck.statusId];
        const std::optional<DeliveryStatus> former = book[*before];
        // The key names the truck and its new status but not the former one, so reaching the same
        // status by another route gives the same key. Unlike the morning alerts, this one carries
        // no time.
        alerts.append(TruckAlert{
            .id = statusChangeId(truck.id),
            .key = QStringLiteral("status:") + truck.id + u':' + truck.statusId,
            .title = (client != clientById.cend() ? client->nameAr : QStringLiteral(u"عربية")) + QStringLiteral(": ") +
                     (present ? present->nameAr : QString()),
            .body = Fmt::dayAr(truck.scheduledDate) + u' ' + Fmt::dayMonth(truck.scheduledDate) +
                    QStringLiteral(u" · كانت ") + (former ? former->nameAr : QString()),
            .at = std::nullopt,
        });
    }
    return alerts;
}

}  // namespace tarvesk
