#include "base/core/trucks/plan_ledger.h"

#include "base/core/utils/date_utils_x.h"

#include <algorithm>
#include <vector>

namespace tarvesk {

namespace {

// The oldest plan first: by the plan's start, then the period's start, then the plan id.
bool older(const ClientPlan& planA, const QDate& startA, const ClientPlan& planB, const QDate& startB) {
    if (planA.startDate != planB.startDate) return planA.startDate < planB.startDate;
    if (startA != startB) return startA < startB;
    return QString::compare(planA.id.value_or(QString()), planB.id.value_or(QString()), Qt::CaseSensitive) < 0;
}

bool olderSlot(const PlanSlot& a, const PlanSlot& b) {
    return older(a.plan(), a.period().start, b.plan(), b.period().start);
}

}  // namespace

PlanLedger PlanLedger::build(const QList<Delivery>& trucks, const QList<ClientPlan>& plans, const StatusBook& book,
                             double defaultTons) {
    PlanLedger ledger;
    ledger.plans_ = plans;
    ledger.defaultTons_ = defaultTons;
    QHash<QString, qsizetype> firstWithId;
    ledger.planIdentity_.reserve(plans.size());
    for (qsizetype i = 0; i < plans.size(); ++i) {
        ledger.plansByClient_[plans[i].clientId].append(i);
        // Plans that share an id share their slots, as the slot key is made of the id.
        qsizetype identity = i;
        if (plans[i].id) identity = *firstWithId.insert(*plans[i].id, firstWithId.value(*plans[i].id, i));
        ledger.planIdentity_.append(identity);
    }

    // Truck order over small keys, not the records: a truck record is large and there may be tens of
    // thousands; the id is compared only between trucks of the same day and creation time.
    struct Place {
        qint64 day;
        qint64 createdAt;
        qsizetype index;
    };
    std::vector<Place> counted;
    counted.reserve(size_t(trucks.size()));
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        const Delivery& truck = trucks[i];
        if (!book.isCancelled(truck.statusId)) counted.push_back({truck.scheduledDate.toJulianDay(), truck.createdAt, i});
    }
    std::stable_sort(counted.begin(), counted.end(), [&trucks](const Place& a, const Place& b) {
        if (a.day != b.day) return a.day < b.day;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return PlanRules::truckBefore(trucks[a.index], trucks[b.index]);
    });

    ledger.numbers_.reserve(qsizetype(counted.size()));
    ledger.slotByTruck_.reserve(qsizetype(counted.size()));
    for (const Place& place : counted) {
        const Delivery& truck = trucks[place.index];
        const std::optional<Candidate> chosen = ledger.pick(truck.clientId, truck.scheduledDate);
        if (!chosen) continue;
        qsizetype index = chosen->slot;
        if (index < 0) {
            index = ledger.slots_.size();
            const ClientPlan& plan = ledger.plans_[chosen->plan];
            ledger.slots_.append(PlanSlot(ledger.keyText(*chosen), plan, chosen->period));
            ledger.slotIndex_.insert(ledger.keyOf(chosen->plan, chosen->period), index);
            ledger.slotsByClient_[plan.clientId].append(index);
        }
        PlanSlot& slot = ledger.slots_[index];
        slot.add(truck, defaultTons);
        ledger.slotByTruck_.insert(truck.id, index);
        ledger.numbers_.insert(truck.id, int(slot.trucks().size()));
    }
    return ledger;
}

PlanLedger::SlotKey PlanLedger::keyOf(qsizetype plan, const Period& period) const {
    return SlotKey{planIdentity_[plan], period.start.toJulianDay()};
}

QString PlanLedger::keyText(const Candidate& candidate) const {
    const std::optional<QString>& id = plans_[candidate.plan].id;
    const QString planPart = id ? *id : u'#' + QString::number(candidate.plan);
    return planPart + u'|' + DateUtilsX::toIsoDate(candidate.period.start);
}

bool PlanLedger::isFull(const Candidate& candidate) const {
    if (candidate.slot >= 0) return slots_[candidate.slot].isFull();
    return !(0 < plans_[candidate.plan].target);
}

std::optional<PlanLedger::Candidate> PlanLedger::pick(const QString& clientId, const QDate& day) const {
    const auto plansOfClient = plansByClient_.constFind(clientId);
    if (plansOfClient == plansByClient_.cend()) return std::nullopt;
    // One pass instead of sorting the covering periods: the oldest that is not full, else the newest
    // (of equals, the first listed, else the last listed, as a stable sort would order them).
    std::optional<Candidate> oldestOpen;
    std::optional<Candidate> newest;
    const auto isOlder = [this](const Candidate& a, const Candidate& b) {
        return older(plans_[a.plan], a.period.start, plans_[b.plan], b.period.start);
    };
    for (const qsizetype planIndex : *plansOfClient) {
        const ClientPlan& plan = plans_[planIndex];
        const std::optional<Period> period = PlanRules::period(plan, day);
        if (!period) continue;
        Candidate candidate{planIndex, *period, slotIndex_.value(keyOf(planIndex, *period), -1)};
        if (candidate.slot >= 0) {
            // A filled batch no longer covers the days after the one it filled on.
            const std::optional<QDate>& fullAt = slots_[candidate.slot].fullAt();
            if (plan.periodType == PlanPeriod::batch && fullAt && day > *fullAt) continue;
            candidate.period = slots_[candidate.slot].period();
        }
        if (!newest || !isOlder(candidate, *newest)) newest = candidate;
        if (!isFull(candidate) && (!oldestOpen || isOlder(candidate, *oldestOpen))) oldestOpen = candidate;
    }
    return oldestOpen ? oldestOpen : newest;
}

PlanSlot PlanLedger::slotFor(const Candidate& candidate) const {
    if (candidate.slot >= 0) return slots_[candidate.slot];
    return PlanSlot(keyText(candidate), plans_[candidate.plan], candidate.period);
}

std::optional<PlanSlot> PlanLedger::choose(const QString& clientId, const QDate& day) const {
    const std::optional<Candidate> chosen = pick(clientId, day);
    if (!chosen) return std::nullopt;
    return slotFor(*chosen);
}

QList<PlanSlot> PlanLedger::slotsBetween(const QString& clientId, const QDate& from, const QDate& to,
                                         const QDate& day) const {
    QList<PlanSlot> found;
    QList<qsizetype> foundIndices;
    for (const qsizetype index : slotsByClient_.value(clientId)) {
        // A slot's trucks are in truck order, so by day: the first on or after `from` tells.
        const QList<Delivery>& trucks = slots_[index].trucks();
        const auto first = std::lower_bound(trucks.cbegin(), trucks.cend(), from,
                                            [](const Delivery& truck, const QDate& d) { return truck.scheduledDate < d; });
        const bool touches = first != trucks.cend() && first->scheduledDate <= to;
        if (!touches) continue;
        found.append(slots_[index]);
        foundIndices.append(index);
    }
    if (const std::optional<Candidate> chosen = pick(clientId, day)) {
        if (chosen->slot < 0 || !foundIndices.contains(chosen->slot)) found.append(slotFor(*chosen));
    }
    std::stable_sort(found.begin(), found.end(), olderSlot);
    return found;
}

std::optional<PlanHeadline> PlanLedger::headline(const QString& clientId, const QDate& from, const QDate& to,
                                                 const QDate& day) const {
    QList<PlanSlot> found = slotsBetween(clientId, from, to, day);
    if (found.isEmpty()) return std::nullopt;
    const auto notFull = std::find_if(found.cbegin(), found.cend(), [](const PlanSlot& s) { return !s.isFull(); });
    const qsizetype mainIndex = notFull == found.cend() ? found.size() - 1 : notFull - found.cbegin();
    PlanHeadline result{found.takeAt(mainIndex), {}};
    result.others = std::move(found);
    return result;
}

QList<PlanSlot> PlanLedger::slotsOf(const ClientPlan& plan) const {
    QList<PlanSlot> result;
    for (const PlanSlot& slot : slots_) {
        if (slot.plan().id == plan.id) result.append(slot);
    }
    std::stable_sort(result.begin(), result.end(), olderSlot);
    return result;
}

PlanProgress PlanLedger::progressOf(const PlanSlot& slot, const StatusBook& book) const {
    return PlanProgress::of(slot.plan(), slot.period(), slot.trucks(), book, defaultTons_);
}

std::optional<PlanSlot> PlanLedger::slotOf(const QString& truckId) const {
    const auto it = slotByTruck_.constFind(truckId);
    if (it == slotByTruck_.cend()) return std::nullopt;
    return slots_[*it];
}

}  // namespace tarvesk
