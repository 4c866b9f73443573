#include "base/core/trucks/plan_ledger.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/text_index.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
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

// A counted truck by small keys, not the record: a truck record is large and there may be tens of
// thousands; the id is compared only between trucks of the same day and creation time. It carries
// what the walk reads, so that the walk in truck order reads nothing else of the truck.
struct Place {
    qint64 day;
    qint64 createdAt;
    qsizetype index;
    int client;
    int id;  // number of the truck's id in the ledger's id index
    int status;
    std::optional<double> weightTons;
};

// Truck order; equal trucks keep the order they were given in.
void sortInTruckOrder(std::vector<Place>& places, const QList<Delivery>& trucks) {
    const auto before = [&trucks](const Place& a, const Place& b) {
        if (a.day != b.day) return a.day < b.day;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        if (const int order = PlanRules::compareTrucks(trucks[a.index], trucks[b.index]); order != 0) return order < 0;
        return a.index < b.index;
    };
    // Trucks read from the database come in this order already.
    if (std::is_sorted(places.begin(), places.end(), before)) return;
    const auto [low, high] =
        std::minmax_element(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.day < b.day; });
    const qint64 firstDay = low->day;
    const qint64 span = high->day - firstDay + 1;
    if (span > qint64(places.size()) * 4 + 64) {
        std::sort(places.begin(), places.end(), before);
        return;
    }
    // Loaded trucks span a few months: grouped by day in one pass, then each day put in order alone.
    std::vector<size_t> dayStart(size_t(span) + 1);
    for (const Place& place : places) ++dayStart[size_t(place.day - firstDay) + 1];
    for (size_t i = 1; i < dayStart.size(); ++i) dayStart[i] += dayStart[i - 1];
    std::vector<size_t> next(dayStart.begin(), dayStart.end() - 1);
    std::vector<Place> byDay(places.size());
    for (const Place& place : places) byDay[next[size_t(place.day - firstDay)]++] = place;
    for (size_t i = 0; i + 1 < dayStart.size(); ++i) {
        const auto first = byDay.begin() + qsizetype(dayStart[i]);
        const auto last = byDay.begin() + qsizetype(dayStart[i + 1]);
        if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
    }
    places.swap(byDay);
}

}  // namespace

struct PlanLedger::Index {
    // What choosing a slot reads of a plan, kept together so that the walk reads no plan record.
    struct PlanKey {
        qint64 start = 0;        // Julian day of the plan's start
        qsizetype identity = 0;  // the first plan with that id, or the plan itself when it has none
        int idRank = 0;          // the id's place among its client's plans, for the last tie of `older`
        double target = 0;
        bool batch = false;
        bool tons = false;
        bool fullWhenEmpty = false;  // a target that is not above zero
    };

    // What choosing a slot reads of a stored slot, and its count while the walk fills it: the walk
    // touches no slot record, which is large, and hands the count over at its end.
    struct SlotState {
        qint64 start = 0;                                    // Julian day of the period's start
        qint64 fullAt = std::numeric_limits<qint64>::max();  // Julian day it filled on
        double count = 0;
        double done = 0;          // delivered, as PlanProgress counts it, for the book of the build
        qsizetype previous = -1;  // the same identity's slot before it
        qsizetype plan = 0;
        int trucks = 0;
        bool full = false;
    };

    // What the ledger reads of a loaded truck, gathered in one pass in the given order so that the
    // walk in truck order touches no text.
    struct Facts {
        std::optional<double> weightTons;
        qint64 day = 0;   // Julian day
        int client = -1;  // client index; -1 when the client has no plan
        int status = 0;   // index into statusIds
        int slot = -1;    // index into slots_
        int number = 0;   // 1-based place in the slot
    };

    explicit Index(const QList<ClientPlan>& plans);

    // The stored slot of that plan identity whose period starts on that day, or -1.
    qsizetype slotAt(qsizetype identity, qint64 start) const {
        for (qsizetype s = lastOfIdentity[size_t(identity)]; s >= 0; s = slotStates[size_t(s)].previous) {
            if (slotStates[size_t(s)].start == start) return s;
        }
        return -1;
    }

    TextIndex clients;                   // client id -> client index; views into the ledger's plans
    std::vector<qsizetype> clientPlans;  // plan indices by client, each client's in the given order
    std::vector<size_t> clientStart;     // client index -> its first place in clientPlans; one more at the end
    std::vector<PlanKey> plans;
    std::vector<SlotState> slotStates;      // one for each of slots_
    std::vector<qsizetype> lastOfIdentity;  // plan identity -> its newest slot, or -1
    QList<QList<qsizetype>> slotsByClient;  // in the order of first assignment
    std::vector<Facts> facts;               // one for each of trucks_
    QStringList statusIds;                  // the trucks' distinct status ids
    std::vector<char> finalStatus;          // by status index, for the book of the build
    // The book of the build, held so that its statuses stay where they are: the same statuses mean
    // the same answers, so the figures summed while building hold.
    StatusBook book;

    bool isBuildBook(const StatusBook& other) const {
        return other.statuses().constData() == book.statuses().constData() &&
               other.statuses().size() == book.statuses().size();
    }
    // Id of a counted truck -> its number among those distinct ids; the views point into trucks_.
    // Only a counted truck can be held by a slot, so only those are looked up by id.
    TextIndex ids;
    // Id number -> place in trucks_ of the truck a slot holds under that id (of two, the one assigned
    // last), or -1.
    std::vector<qsizetype> placeOfId;
};

PlanLedger::Index::Index(const QList<ClientPlan>& plansIn)
    : plans(size_t(plansIn.size())),
      lastOfIdentity(size_t(plansIn.size()), -1) {
    std::vector<int> clientOf(size_t(plansIn.size()));
    std::vector<size_t> counts;
    TextIndex firstWithId(plansIn.size());
    clients.reserve(plansIn.size());
    for (qsizetype i = 0; i < plansIn.size(); ++i) {
        const ClientPlan& plan = plansIn[i];
        const qsizetype client = clients.insert(plan.clientId, clients.size());
        if (size_t(client) == counts.size()) counts.push_back(0);
        ++counts[size_t(client)];
        clientOf[size_t(i)] = int(client);
        PlanKey& key = plans[size_t(i)];
        key.start = plan.startDate.toJulianDay();
        // Plans that share an id share their slots, as the slot key is made of the id.
        key.identity = plan.id ? firstWithId.insert(*plan.id, i) : i;
        key.target = plan.target;
        key.batch = plan.periodType == PlanPeriod::batch;
        key.tons = plan.unit == PlanUnit::tons;
        key.fullWhenEmpty = !(0 < plan.target);
    }
    clientStart.assign(counts.size() + 1, 0);
    for (size_t c = 0; c < counts.size(); ++c) clientStart[c + 1] = clientStart[c] + counts[c];
    clientPlans.resize(size_t(plansIn.size()));
    std::vector<size_t> next(clientStart.begin(), clientStart.end() - 1);
    for (qsizetype i = 0; i < plansIn.size(); ++i) clientPlans[next[size_t(clientOf[size_t(i)])]++] = i;
    // Ids ranked within each client: plans of one client are only ever compared with each other.
    for (size_t c = 0; c + 1 < clientStart.size(); ++c) {
        std::vector<qsizetype> byId(clientPlans.begin() + qsizetype(clientStart[c]),
                                    clientPlans.begin() + qsizetype(clientStart[c + 1]));
        const auto idOf = [&plansIn](qsizetype plan) { return plansIn[plan].id.value_or(QString()); };
        std::stable_sort(byId.begin(), byId.end(), [&](qsizetype a, qsizetype b) {
            return QString::compare(idOf(a), idOf(b), Qt::CaseSensitive) < 0;
        });
        int rank = 0;
        for (size_t k = 0; k < byId.size(); ++k) {
            if (k > 0 && QString::compare(idOf(byId[k - 1]), idOf(byId[k]), Qt::CaseSensitive) != 0) ++rank;
            plans[size_t(byId[k])].idRank = rank;
        }
    }
    slotsByClient.resize(qsizetype(counts.size()));
}

// Each plan's period at the day last asked about, with what choosing a slot reads of the plan, laid
// out client by client so that a truck's choice reads a few neighbouring entries. Trucks come in day
// order, and every day of a period has that same period, so the calendar is worked out about once per
// plan and period.
class PlanLedger::PeriodCache {
public:
    // For the plans at places first to last of clientPlans: every client's while building, one
    // client's for a question.
    PeriodCache(const QList<ClientPlan>& plans, const Index& index, size_t first, size_t last)
        : plans_(plans),
          first_(first) {
        entries_.resize(qsizetype(last - first));
        for (size_t k = first; k < last; ++k) {
            Entry& entry = entries_[qsizetype(k - first)];
            entry.plan = index.clientPlans[k];
            const Index::PlanKey& key = index.plans[size_t(entry.plan)];
            entry.planStart = key.start;
            entry.identity = key.identity;
            entry.idRank = key.idRank;
            entry.batch = key.batch;
            entry.fullWhenEmpty = key.fullWhenEmpty;
        }
    }

    // Of the periods covering the day for that client, the oldest that is not full, else the newest.
    // One pass instead of sorting the covering periods (of equals, the first listed, else the last
    // listed, as a stable sort would order them).
    std::optional<Candidate> pick(const Index& index, int client, const QDate& day) {
        const qint64 dayNumber = day.toJulianDay();
        const Entry* oldestOpen = nullptr;
        const Entry* newest = nullptr;
        for (size_t k = index.clientStart[size_t(client)]; k < index.clientStart[size_t(client) + 1]; ++k) {
            Entry& entry = entries_[qsizetype(k - first_)];
            // No plan covers a day before its start: that needs no calendar.
            if (dayNumber < entry.planStart) {
                entry.known = false;
                continue;
            }
            if (!entry.known || !(entry.day == day || (entry.covers && entry.period.contains(day)))) {
                const std::optional<Period> period = PlanRules::period(plans_[entry.plan], day);
                entry.known = true;
                entry.covers = period.has_value();
                entry.period = period.value_or(Period{});
                entry.slot = -1;
            }
            entry.day = day;
            if (!entry.covers) continue;
            // Only a found slot is kept: a fresh period may get its slot from a later truck.
            if (entry.slot < 0) entry.slot = index.slotAt(entry.identity, entry.period.start.toJulianDay());
            bool full = entry.fullWhenEmpty;
            if (entry.slot >= 0) {
                const Index::SlotState& state = index.slotStates[size_t(entry.slot)];
                // A filled batch no longer covers the days after the one it filled on.
                if (entry.batch && dayNumber > state.fullAt) continue;
                full = state.full;
            }
            if (!newest || !older(entry, *newest)) newest = &entry;
            if (!full && (!oldestOpen || older(entry, *oldestOpen))) oldestOpen = &entry;
        }
        // A stored slot's own period (a batch's ends on the day it filled) is read from the slot itself.
        const Entry* chosen = oldestOpen ? oldestOpen : newest;
        if (!chosen) return std::nullopt;
        return Candidate{chosen->plan, chosen->period, chosen->slot};
    }

private:
    struct Entry {
        qint64 planStart = 0;  // Julian day of the plan's start
        Period period;         // when it covers the day
        QDate day;             // last asked about
        qsizetype plan = 0;
        qsizetype identity = 0;
        qsizetype slot = -1;  // the stored slot of the period, once found
        int idRank = 0;
        bool known = false;
        bool covers = false;
        bool batch = false;
        bool fullWhenEmpty = false;
    };

    // The oldest plan first: by the plan's start, then the period's start, then the plan id.
    static bool older(const Entry& a, const Entry& b) {
        if (a.planStart != b.planStart) return a.planStart < b.planStart;
        if (a.period.start != b.period.start) return a.period.start < b.period.start;
        return a.idRank < b.idRank;
    }

    const QList<ClientPlan>& plans_;
    size_t first_;
    QVarLengthArray<Entry, 4> entries_;
};

PlanLedger PlanLedger::build(const QList<Delivery>& trucks, const QList<ClientPlan>& plans, const StatusBook& book,
                             double defaultTons) {
    PlanLedger ledger;
    ledger.plans_ = plans;
    ledger.defaultTons_ = defaultTons;
    ledger.trucks_ = trucks;
    // Read through const references only: a write access would copy the lists the caller shares. The
    // views of the index look into these copies' texts.
    const QList<Delivery>& loaded = ledger.trucks_;
    const QList<ClientPlan>& planList = ledger.plans_;
    auto index = std::make_shared<Index>(planList);
    index->book = book;

    std::vector<Place> counted;
    counted.reserve(size_t(trucks.size()));
    index->facts.resize(size_t(trucks.size()));
    index->ids.reserve(trucks.size());
    TextIndex statusIndex;
    std::vector<bool> cancelled;
    // The only pass that reads the trucks' texts. Each text lives in a block of its own, so with tens
    // of thousands of trucks nearly every one is a cache miss: they are asked for a few trucks ahead.
    constexpr qsizetype ahead = 8;
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        if (i + ahead < trucks.size()) {
            const Delivery& later = loaded[i + ahead];
            __builtin_prefetch(later.clientId.constData());
            __builtin_prefetch(later.statusId.constData());
            __builtin_prefetch(later.id.constData());
        }
        const Delivery& truck = loaded[i];
        Index::Facts& facts = index->facts[size_t(i)];
        facts.weightTons = truck.weightTons;
        facts.day = truck.scheduledDate.toJulianDay();
        facts.client = int(index->clients.value(truck.clientId));
        const qsizetype status = statusIndex.insert(truck.statusId, statusIndex.size());
        if (status == index->statusIds.size()) {
            index->statusIds.append(truck.statusId);
            cancelled.push_back(book.isCancelled(truck.statusId));
            index->finalStatus.push_back(book.isFinal(truck.statusId));
        }
        facts.status = int(status);
        if (!cancelled[size_t(status)] && facts.client >= 0) {
            const int id = int(index->ids.insert(truck.id, index->ids.size()));
            counted.push_back({facts.day, truck.createdAt, i, facts.client, id, facts.status, truck.weightTons});
        }
    }
    sortInTruckOrder(counted, trucks);

    PeriodCache periods(planList, *index, 0, index->clientPlans.size());
    // The slot each counted truck went to, by its place in the walk; -1 when no plan covers it.
    std::vector<int> slotInWalk(counted.size(), -1);
    for (size_t at = 0; at < counted.size(); ++at) {
        const Place& place = counted[at];
        const QDate day = QDate::fromJulianDay(place.day);
        const std::optional<Candidate> chosen = ledger.pick(*index, place.client, day, &periods);
        if (!chosen) continue;
        qsizetype slotIndex = chosen->slot;
        if (slotIndex < 0) {
            slotIndex = qsizetype(index->slotStates.size());
            const qsizetype identity = index->plans[size_t(chosen->plan)].identity;
            Index::SlotState state;
            state.start = chosen->period.start.toJulianDay();
            state.previous = index->lastOfIdentity[size_t(identity)];
            state.plan = chosen->plan;
            index->slotStates.push_back(state);
            index->lastOfIdentity[size_t(identity)] = slotIndex;
            index->slotsByClient[place.client].append(slotIndex);
            ledger.slots_.append(PlanSlot(ledger.keyText(*chosen), planList[chosen->plan], chosen->period));
        }
        // Counted against the plan that opened the slot.
        Index::SlotState& state = index->slotStates[size_t(slotIndex)];
        const Index::PlanKey& plan = index->plans[size_t(state.plan)];
        state.count += plan.tons ? place.weightTons.value_or(defaultTons) : 1;
        // In the order PlanProgress adds them up, so that the sums are the same to the last bit.
        if (index->finalStatus[size_t(place.status)]) state.done += plan.tons ? place.weightTons.value_or(0) : 1;
        if (state.fullAt == std::numeric_limits<qint64>::max() && state.count >= plan.target) state.fullAt = place.day;
        state.full = !(state.count < plan.target);
        ++state.trucks;
        Index::Facts& facts = index->facts[size_t(place.index)];
        facts.slot = int(slotIndex);
        facts.number = state.trucks;
        slotInWalk[at] = int(slotIndex);
    }

    for (qsizetype s = 0; s < ledger.slots_.size(); ++s) {
        PlanSlot& slot = ledger.slots_[s];
        const Index::SlotState& state = index->slotStates[size_t(s)];
        slot.count_ = state.count;
        if (state.fullAt != std::numeric_limits<qint64>::max()) {
            slot.fullAt_ = QDate::fromJulianDay(state.fullAt);
            // A batch ends on the day it fills.
            if (index->plans[size_t(state.plan)].batch) slot.period_.end = *slot.fullAt_;
        }
        slot.loaded_ = loaded;
    }
    // Each slot's trucks in walk order, which is truck order, written in place: each list has its
    // size already.
    std::vector<qsizetype*> fill(size_t(ledger.slots_.size()));
    for (qsizetype s = 0; s < ledger.slots_.size(); ++s) {
        QList<qsizetype>& members = ledger.slots_[s].members_;
        members.resize(index->slotStates[size_t(s)].trucks);
        fill[size_t(s)] = members.data();
    }
    index->placeOfId.assign(size_t(index->ids.size()), -1);
    for (size_t at = 0; at < counted.size(); ++at) {
        if (slotInWalk[at] < 0) continue;
        const Place& place = counted[at];
        *fill[size_t(slotInWalk[at])]++ = place.index;
        index->placeOfId[size_t(place.id)] = place.index;
    }
    ledger.index_ = std::move(index);
    return ledger;
}

QString PlanLedger::keyText(const Candidate& candidate) const {
    const std::optional<QString>& id = plans_[candidate.plan].id;
    const QString planPart = id ? *id : u'#' + QString::number(candidate.plan);
    const QString day = DateUtilsX::toIsoDate(candidate.period.start);
    // Made once for every slot: one block, not a growing text.
    QString key(planPart.size() + 1 + day.size(), Qt::Uninitialized);
    QChar* out = key.data();
    out = std::copy(planPart.cbegin(), planPart.cend(), out);
    *out++ = u'|';
    std::copy(day.cbegin(), day.cend(), out);
    return key;
}

int PlanLedger::clientIndex(const QString& clientId) const {
    return index_ ? int(index_->clients.value(clientId)) : -1;
}

std::optional<PlanLedger::Candidate> PlanLedger::pick(const Index& index, int client, const QDate& day,
                                                      PeriodCache* cache) const {
    if (client < 0) return std::nullopt;
    if (cache) return cache->pick(index, client, day);
    PeriodCache periods(plans_, index, index.clientStart[size_t(client)], index.clientStart[size_t(client) + 1]);
    return periods.pick(index, client, day);
}

PlanSlot PlanLedger::slotFor(const Candidate& candidate) const {
    if (candidate.slot >= 0) return slots_[candidate.slot];
    return PlanSlot(keyText(candidate), plans_[candidate.plan], candidate.period);
}

std::optional<PlanSlot> PlanLedger::choose(const QString& clientId, const QDate& day) const {
    const int client = clientIndex(clientId);
    if (client < 0) return std::nullopt;
    const std::optional<Candidate> chosen = pick(*index_, client, day);
    if (!chosen) return std::nullopt;
    return slotFor(*chosen);
}

std::optional<PlanHeadline> PlanLedger::headline(const QString& clientId, const QDate& from, const QDate& to,
                                                 const QDate& day) const {
    const int client = clientIndex(clientId);
    if (client < 0) return std::nullopt;
    const Index& index = *index_;
    const qint64 fromDay = from.toJulianDay();
    const qint64 toDay = to.toJulianDay();
    // The slots as places in slots_ (-1 for the fresh one a new truck would open), sorted as such:
    // each slot record is copied once, into the result.
    QVarLengthArray<qsizetype, 16> found;
    for (const qsizetype slot : index.slotsByClient[client]) {
        // A slot's trucks are in truck order, so by day: the first on or after `from` tells.
        const QList<qsizetype>& members = slots_[slot].members_;
        const auto first = std::lower_bound(members.cbegin(), members.cend(), fromDay,
                                            [&index](qsizetype m, qint64 d) { return index.facts[size_t(m)].day < d; });
        if (first != members.cend() && index.facts[size_t(*first)].day <= toDay) found.append(slot);
    }
    const std::optional<Candidate> chosen = pick(index, client, day);
    if (chosen && (chosen->slot < 0 || !found.contains(chosen->slot))) found.append(chosen->slot);
    if (found.isEmpty()) return std::nullopt;
    const auto planOf = [&](qsizetype s) -> const ClientPlan& {
        return s < 0 ? plans_[chosen->plan] : slots_[s].plan();
    };
    const auto startOf = [&](qsizetype s) -> const QDate& {
        return s < 0 ? chosen->period.start : slots_[s].period().start;
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](qsizetype a, qsizetype b) { return older(planOf(a), startOf(a), planOf(b), startOf(b)); });
    // A fresh slot has counted nothing yet.
    const auto isFull = [&](qsizetype s) { return s < 0 ? !(0 < planOf(s).target) : slots_[s].isFull(); };
    const auto notFull = std::find_if_not(found.cbegin(), found.cend(), isFull);
    const qsizetype mainAt = notFull == found.cend() ? found.size() - 1 : notFull - found.cbegin();
    const auto record = [&](qsizetype s) { return s < 0 ? slotFor(*chosen) : slots_[s]; };
    PlanHeadline result{record(found[mainAt]), {}};
    result.others.reserve(found.size() - 1);
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (i != mainAt) result.others.append(record(found[i]));
    }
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
    if (slot.truckCount() > 0 && (!index_ || slot.loaded_.constData() != trucks_.constData())) {
        return PlanProgress::of(slot.plan(), slot.period(), slot.trucks(), book, defaultTons_);
    }
    PlanProgress progress{.plan = slot.plan(), .period = slot.period(), .defaultTons = defaultTons_};
    if (slot.truckCount() == 0) return progress;
    // Summed while building: with the book of the build no truck of a slot is cancelled.
    if (const qsizetype stored = storedPlace(slot); stored >= 0 && index_->isBuildBook(book)) {
        const Index::SlotState& state = index_->slotStates[size_t(stored)];
        progress.trucks = state.trucks;
        progress.booked = state.count;
        progress.done = state.done;
        return progress;
    }
    // The book is asked once for each status id, not once for each truck.
    const QStringList& statusIds = index_->statusIds;
    std::vector<char> cancelled(size_t(statusIds.size()));
    std::vector<char> final(size_t(statusIds.size()));
    for (qsizetype i = 0; i < statusIds.size(); ++i) {
        cancelled[size_t(i)] = book.isCancelled(statusIds[i]);
        final[size_t(i)] = book.isFinal(statusIds[i]);
    }
    for (const qsizetype member : slot.members_) {
        const Index::Facts& facts = index_->facts[size_t(member)];
        if (!cancelled[size_t(facts.status)]) progress.add(final[size_t(facts.status)], facts.weightTons);
    }
    return progress;
}

qsizetype PlanLedger::storedPlace(const PlanSlot& slot) const {
    // The slot its first truck went to, if the slot shares that one's list of trucks: copies do.
    const int stored = index_->facts[size_t(slot.members_.first())].slot;
    return stored >= 0 && slots_[stored].members_.constData() == slot.members_.constData() ? stored : -1;
}

qsizetype PlanLedger::placeOf(const QString& truckId) const {
    if (!index_) return -1;
    const qsizetype id = index_->ids.value(truckId);
    return id < 0 ? -1 : index_->placeOfId[size_t(id)];
}

std::optional<int> PlanLedger::number(const QString& truckId) const {
    const qsizetype place = placeOf(truckId);
    if (place < 0) return std::nullopt;
    return index_->facts[size_t(place)].number;
}

std::optional<PlanSlot> PlanLedger::slotOf(const QString& truckId) const {
    const qsizetype place = placeOf(truckId);
    if (place < 0) return std::nullopt;
    return slots_[index_->facts[size_t(place)].slot];
}

}  // namespace tarvesk
