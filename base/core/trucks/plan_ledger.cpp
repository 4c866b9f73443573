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

// Each plan's period at the day last asked about. Trucks come in day order, and every day of a period
// has that same period, so the calendar is worked out about once per plan and period.
class PlanLedger::PeriodCache {
public:
    explicit PeriodCache(const QList<ClientPlan>& plans)
        : plans_(plans),
          entries_(size_t(plans.size())) {}

    const std::optional<Period>& at(qsizetype plan, const QDate& day) {
        Entry& entry = entries_[size_t(plan)];
        if (!entry.known || !(entry.day == day || (entry.period && entry.period->contains(day)))) {
            entry.period = PlanRules::period(plans_[plan], day);
            entry.known = true;
        }
        entry.day = day;
        return entry.period;
    }

private:
    struct Entry {
        bool known = false;
        QDate day;
        std::optional<Period> period;
    };

    const QList<ClientPlan>& plans_;
    std::vector<Entry> entries_;
};

PlanLedger PlanLedger::build(const QList<Delivery>& trucks, const QList<ClientPlan>& plans, const StatusBook& book,
                             double defaultTons) {
    PlanLedger ledger;
    ledger.plans_ = plans;
    ledger.defaultTons_ = defaultTons;
    ledger.trucks_ = trucks;
    QHash<QString, qsizetype> firstWithId;
    ledger.planIdentity_.reserve(plans.size());
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const auto client = ledger.clientIndex_.constFind(plans[i].clientId);
        int index = int(ledger.plansByClient_.size());
        if (client == ledger.clientIndex_.cend()) {
            ledger.clientIndex_.insert(plans[i].clientId, index);
            ledger.plansByClient_.emplaceBack();
        } else {
            index = *client;
        }
        ledger.plansByClient_[index].append(i);
        // Plans that share an id share their slots, as the slot key is made of the id.
        qsizetype identity = i;
        if (plans[i].id) identity = *firstWithId.insert(*plans[i].id, firstWithId.value(*plans[i].id, i));
        ledger.planIdentity_.append(identity);
    }
    ledger.slotsByClient_.resize(ledger.plansByClient_.size());

    // Truck order over small keys, not the records: a truck record is large and there may be tens of
    // thousands; the id is compared only between trucks of the same day and creation time.
    struct Place {
        qint64 day;
        qint64 createdAt;
        qsizetype index;
    };
    std::vector<Place> counted;
    counted.reserve(size_t(trucks.size()));
    ledger.facts_.resize(trucks.size());
    QHash<QString, int> statusIndex;
    std::vector<bool> cancelled;
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        const Delivery& truck = trucks[i];
        Facts& facts = ledger.facts_[i];
        facts.weightTons = truck.weightTons;
        facts.day = truck.scheduledDate.toJulianDay();
        facts.client = ledger.clientIndex_.value(truck.clientId, -1);
        const auto status = statusIndex.constFind(truck.statusId);
        if (status == statusIndex.cend()) {
            facts.status = int(ledger.statusIds_.size());
            statusIndex.insert(truck.statusId, facts.status);
            ledger.statusIds_.append(truck.statusId);
            cancelled.push_back(book.isCancelled(truck.statusId));
        } else {
            facts.status = *status;
        }
        if (!cancelled[size_t(facts.status)]) counted.push_back({facts.day, truck.createdAt, i});
    }
    // Equal trucks keep the order they were given in.
    std::sort(counted.begin(), counted.end(), [&trucks](const Place& a, const Place& b) {
        if (a.day != b.day) return a.day < b.day;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        if (const int order = PlanRules::compareTrucks(trucks[a.index], trucks[b.index]); order != 0) return order < 0;
        return a.index < b.index;
    });

    PeriodCache periods(ledger.plans_);
    // A truck's place in the walk, to tell which of two trucks with one id was assigned last.
    std::vector<int> walked(size_t(trucks.size()), -1);
    for (size_t at = 0; at < counted.size(); ++at) {
        const Place& place = counted[at];
        Facts& facts = ledger.facts_[place.index];
        if (facts.client < 0) continue;
        const QDate day = QDate::fromJulianDay(facts.day);
        const std::optional<Candidate> chosen = ledger.pick(facts.client, day, &periods);
        if (!chosen) continue;
        qsizetype index = chosen->slot;
        if (index < 0) {
            index = ledger.slots_.size();
            const ClientPlan& plan = ledger.plans_[chosen->plan];
            ledger.slots_.append(PlanSlot(ledger.keyText(*chosen), plan, chosen->period));
            ledger.slotIndex_.insert(ledger.keyOf(chosen->plan, chosen->period), index);
            ledger.slotsByClient_[facts.client].append(index);
        }
        PlanSlot& slot = ledger.slots_[index];
        slot.add(ledger.trucks_, place.index, day, facts.weightTons, defaultTons);
        facts.slot = int(index);
        facts.number = int(slot.truckCount());
        walked[size_t(place.index)] = int(at);
    }

    ledger.byId_.reserve(qsizetype(counted.size()));
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        if (walked[size_t(i)] < 0) continue;
        const QStringView id(ledger.trucks_.at(i).id);
        const auto known = ledger.byId_.find(id);
        if (known == ledger.byId_.end()) {
            ledger.byId_.insert(id, i);
        } else if (walked[size_t(i)] > walked[size_t(*known)]) {
            *known = i;
        }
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

int PlanLedger::clientIndex(const QString& clientId) const { return clientIndex_.value(clientId, -1); }

std::optional<PlanLedger::Candidate> PlanLedger::pick(int client, const QDate& day, PeriodCache* cache) const {
    if (client < 0) return std::nullopt;
    // One pass instead of sorting the covering periods: the oldest that is not full, else the newest
    // (of equals, the first listed, else the last listed, as a stable sort would order them).
    std::optional<Candidate> oldestOpen;
    std::optional<Candidate> newest;
    const auto isOlder = [this](const Candidate& a, const Candidate& b) {
        return older(plans_[a.plan], a.period.start, plans_[b.plan], b.period.start);
    };
    for (const qsizetype planIndex : plansByClient_[client]) {
        const ClientPlan& plan = plans_[planIndex];
        const std::optional<Period> period = cache ? cache->at(planIndex, day) : PlanRules::period(plan, day);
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
    const std::optional<Candidate> chosen = pick(clientIndex(clientId), day);
    if (!chosen) return std::nullopt;
    return slotFor(*chosen);
}

QList<PlanSlot> PlanLedger::slotsBetween(const QString& clientId, const QDate& from, const QDate& to,
                                         const QDate& day) const {
    QList<PlanSlot> found;
    QList<qsizetype> foundIndices;
    const int client = clientIndex(clientId);
    if (client < 0) return found;
    const qint64 fromDay = from.toJulianDay();
    const qint64 toDay = to.toJulianDay();
    for (const qsizetype index : slotsByClient_[client]) {
        // A slot's trucks are in truck order, so by day: the first on or after `from` tells.
        const QList<qsizetype>& members = slots_[index].members_;
        const auto first = std::lower_bound(members.cbegin(), members.cend(), fromDay,
                                            [this](qsizetype m, qint64 d) { return facts_[m].day < d; });
        const bool touches = first != members.cend() && facts_[*first].day <= toDay;
        if (!touches) continue;
        found.append(slots_[index]);
        foundIndices.append(index);
    }
    if (const std::optional<Candidate> chosen = pick(client, day)) {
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
    // A slot of another ledger has its trucks elsewhere.
    if (slot.truckCount() > 0 && slot.loaded_.constData() != trucks_.constData()) {
        return PlanProgress::of(slot.plan(), slot.period(), slot.trucks(), book, defaultTons_);
    }
    // The book is asked once for each status id, not once for each truck.
    std::vector<char> cancelled(size_t(statusIds_.size()));
    std::vector<char> final(size_t(statusIds_.size()));
    for (qsizetype i = 0; i < statusIds_.size(); ++i) {
        cancelled[size_t(i)] = book.isCancelled(statusIds_[i]);
        final[size_t(i)] = book.isFinal(statusIds_[i]);
    }
    PlanProgress progress{.plan = slot.plan(), .period = slot.period(), .defaultTons = defaultTons_};
    for (const qsizetype index : slot.members_) {
        const Facts& facts = facts_[index];
        if (!cancelled[size_t(facts.status)]) progress.add(final[size_t(facts.status)], facts.weightTons);
    }
    return progress;
}

const PlanLedger::Facts* PlanLedger::factsOf(const QString& truckId) const {
    const auto it = byId_.constFind(QStringView(truckId));
    return it == byId_.cend() ? nullptr : &facts_[*it];
}

std::optional<int> PlanLedger::number(const QString& truckId) const {
    const Facts* facts = factsOf(truckId);
    if (!facts) return std::nullopt;
    return facts->number;
}

std::optional<PlanSlot> PlanLedger::slotOf(const QString& truckId) const {
    const Facts* facts = factsOf(truckId);
    if (!facts) return std::nullopt;
    return slots_[facts->slot];
}

}  // namespace tarvesk
