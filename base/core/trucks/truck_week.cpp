/*
 * Lays one week of trucks out as a client-by-day grid, once, and answers every later question from
 * that snapshot. The build sorts the week's trucks, files their places into a flat list of cells,
 * seven to a client row, and then derives summaries, counts, shown clients and plan figures. The
 * status book and today's date must be in place before the summaries and late count, and the
 * ledger before the plan figures. Cell lookups go through the row table, while plan lookups ask
 * the ledger, which is built from all the trucks given.
 */
#include "base/core/trucks/truck_week.h"

#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/truck_rules.h"
#include "base/core/utils/date_utils_x.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tarvesk {

TruckWeek TruckWeek::build(const QList<Client>& clients, const QList<Delivery>& trucks, const QList<ClientPlan>& plans,
                           const StatusBook& statusBook, const QDate& today, const QDate& weekStart,
                           double defaultTons) {
    TruckWeek week;
    week.weekStart_ = weekStart;
    for (int i = 0; i < 7; ++i) week.days_.append(DateUtilsX::addDays(weekStart, i));
    const QDate first = week.days_.first();
    const QDate last = week.days_.last();
    week.statusBook_ = statusBook;
    week.today_ = today;

    // Sorted as small keys, then copied once in order: the records are large. Equal trucks keep the
    // order they were given in.
    struct Place {
        qint64 day;
        qint64 createdAt;
        qsizetype index;
    };
    std::vector<Place> inWeek;
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        const Delivery& truck = trucks[i];
        // Both ends are inclusive. A truck outside the week gets no cell here but still reaches
        // the ledger further down.
        if (first <= truck.scheduledDate && truck.scheduledDate <= last) {
            inWeek.push_back({truck.scheduledDate.toJulianDay(), truck.createdAt, i});
        }
    }
    std::sort(inWeek.begin(), inWeek.end(), [&trucks](const Place& a, const Place& b) {
        if (a.day != b.day) return a.day < b.day;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        if (const int order = PlanRules::compareTrucks(trucks[a.index], trucks[b.index]); order != 0) return order < 0;
        // std::sort is not stable, so the index settles full ties and makes the order the same on
        // each run.
        return a.index < b.index;
    });
    // Each truck is copied once; the cells hold places in the week's trucks.
    week.trucks_.reserve(qsizetype(inWeek.size()));
    // One row a client at most: the table is not grown row by row.
    week.cellRows_.reserve(clients.size());
    const qsizetype dayCount = week.days_.size();
    // Each cell's list is made at its size: the cells are many and most hold a truck or two.
    std::vector<qsizetype> cellOf(inWeek.size());
    for (size_t i = 0; i < inWeek.size(); ++i) {
        const Delivery& truck = trucks[inWeek[i].index];
        auto row = week.cellRows_.constFind(truck.clientId);
        // Rows are numbered 0, 1, 2 as clients first turn up in the sorted trucks, not in display
        // order. A client without trucks this week gets no row, while a truck whose client is not
        // in the given list still gets one and is counted.
        if (row == week.cellRows_.cend()) row = week.cellRows_.insert(truck.clientId, week.cellRows_.size());
        // Row times seven plus the day's offset: a truck of row 2 dated four days after the week's
        // start goes to cell 2 * 7 + 4 = 18.
        cellOf[i] = *row * dayCount + inWeek[i].day - first.toJulianDay();
    }
    week.cells_.resize(week.cellRows_.size() * dayCount);
    std::vector<qsizetype> cellSize(size_t(week.cells_.size()));
    for (const qsizetype cell : cellOf) ++cellSize[size_t(cell)];
    for (qsizetype c = 0; c < week.cells_.size(); ++c) {
        if (cellSize[size_t(c)] > 0) week.cells_[c].reserve(cellSize[size_t(c)]);
    }
    for (size_t i = 0; i < inWeek.size(); ++i) {
        // The size is read before the append, so it is the index the truck is about to take. The
        // cells stay right only while trucks_ keeps this order; as it is sorted, each cell lists
        // its trucks in the same order.
        week.cells_[cellOf[i]].append(week.trucks_.size());
        week.trucks_.append(trucks[inWeek[i].index]);
    }
    // The figures the table shows per cell, here on the worker rather than per cell on the UI thread.
    week.summaries_.resize(week.cells_.size());
    for (qsizetype c = 0; c < week.cells_.size(); ++c) {
        for (const qsizetype place : std::as_const(week.cells_[c])) {
            week.addToSummary(week.summaries_[c], week.trucks_[place]);
        }
    }
    for (const Delivery& truck : std::as_const(week.trucks_)) {
        ++week.statusCounts_[truck.statusId];
        if (week.isLate(truck)) ++week.lateCount_;
    }

    for (const Client& client : clients) {
        if (client.active || week.cellRows_.contains(client.id)) week.clients_.append(client);
    }
    // Clients equal in both sort order and name keep the order they were given in.
    std::stable_sort(week.clients_.begin(), week.clients_.end(), [](const Client& a, const Client& b) {
        if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
        return QString::compare(a.nameAr, b.nameAr, Qt::CaseSensitive) < 0;
    });

    week.ledger_ = PlanLedger::build(trucks, plans, statusBook, defaultTons);

    week.progress_.reserve(week.clients_.size());
    // Today leads the choice of heading plan when it falls in this week; any other week is judged
    // from its first day.
    const QDate focus = week.containsDay(today) ? today : weekStart;
    for (const Client& client : std::as_const(week.clients_)) {
        std::optional<PlanHeadline> headline = week.ledger_.headline(client.id, first, last, focus);
        // A plan that begins or ends inside the week covers only some of its days.
        for (qsizetype i = 0; !headline && i < week.days_.size(); ++i) {
            // The days are tried from the first on, and the search stops at the first one that
            // yields a headline.
            headline = week.ledger_.headline(client.id, first, last, week.days_[i]);
        }
        // A client with no headline on any day gets no entry, which progress() reports as none.
        if (!headline) continue;
        week.progress_.insert(client.id, week.ledger_.progressOf(headline->main, statusBook));
        if (headline->others.isEmpty()) continue;
        QList<PlanProgress>& others = week.otherPlans_[client.id];
        for (const PlanSlot& slot : std::as_const(headline->others)) {
            others.append(week.ledger_.progressOf(slot, statusBook));
        }
    }
    return week;
}

// The pointer leads into cells_, so it holds only while this week is alive and unchanged. A client
// with trucks on other days gets a pointer to an empty list, not null. The day is checked first
// because it becomes an offset that must stay within 0 to 6.
const QList<qsizetype>* TruckWeek::placesIn(const QString& clientId, const QDate& day) const {
    if (!containsDay(day)) return nullptr;
    const auto row = cellRows_.constFind(clientId);
    if (row == cellRows_.cend()) return nullptr;
    return &cells_[*row * days_.size() + weekStart_.daysTo(day)];
}

QList<Delivery> TruckWeek::cell(const QString& clientId, const QDate& day) const {
    QList<Delivery> result;
    if (const QList<qsizetype>* places = placesIn(clientId, day)) {
        result.reserve(places->size());
        for (const qsizetype place : *places) result.append(trucks_[place]);
    }
    return result;
}

qsizetype TruckWeek::cellCount(const QString& clientId, const QDate& day) const {
    const QList<qsizetype>* places = placesIn(clientId, day);
    return places ? places->size() : 0;
}

void TruckWeek::addToSummary(TruckCellSummary& summary, const Delivery& truck) const {
    ++summary.count;
    summary.late = summary.late || isLate(truck);
    // A cancelled truck still adds to the count and statuses, only not to the weight. Trucks of 20
    // t, unweighed and a cancelled 15 t give a count of 3 and 20 t; the weight stays empty until
    // the first load that counts.
    if (truck.weightTons && !statusBook_.isCancelled(truck.statusId)) {
        summary.tons = summary.tons.value_or(0) + *truck.weightTons;
    }
    // The list stops at six while the count goes on: eight trucks give a count of 8 and six status
    // ids, repeats included.
    if (summary.statuses.size() < TruckCellSummary::kShownStatuses) summary.statuses << truck.statusId;
}

TruckCellSummary TruckWeek::cellSummary(const QString& clientId, const QDate& day) const {
    if (!containsDay(day)) return {};
    const auto row = cellRows_.constFind(clientId);
    if (row == cellRows_.cend()) return {};
    return summaries_[*row * days_.size() + weekStart_.daysTo(day)];
}

// Uses the same step as build, so summing up a cell's own trucks gives the figures stored for that
// cell.
TruckCellSummary TruckWeek::summarize(const QList<Delivery>& trucks) const {
    TruckCellSummary summary;
    for (const Delivery& truck : trucks) addToSummary(summary, truck);
    return summary;
}

qsizetype TruckWeek::dayCount(const QDate& day) const {
    if (!containsDay(day)) return 0;
    const qsizetype column = weekStart_.daysTo(day);
    qsizetype count = 0;
    // Takes every seventh summary, starting at the day's column: for column 4 that is 4, 11, 18
    // and so on.
    for (qsizetype row = 0; row < cellRows_.size(); ++row) count += summaries_[row * days_.size() + column].count;
    return count;
}

QList<Delivery> TruckWeek::onDay(const QDate& day) const {
    QList<Delivery> result;
    for (const Delivery& truck : trucks_) {
        if (truck.scheduledDate == day) result.append(truck);
    }
    return result;
}

std::optional<PlanProgress> TruckWeek::planOn(const QString& clientId, const QDate& day) const {
    const std::optional<PlanSlot> slot = ledger_.choose(clientId, day);
    if (!slot) return std::nullopt;
    return ledger_.progressOf(*slot, statusBook_);
}

QList<PlanProgress> TruckWeek::plansOn(const QString& clientId, const QDate& day) const {
    QList<PlanSlot> found;
    if (const QList<qsizetype>* places = placesIn(clientId, day)) {
        for (const qsizetype place : *places) {
            std::optional<PlanSlot> slot = ledger_.slotOf(trucks_[place]);
            if (!slot) continue;
            // Several trucks often share a period, so each is kept once, in the order of its first
            // truck: slots A, A, B give two figures.
            const bool known =
                std::any_of(found.cbegin(), found.cend(), [&](const PlanSlot& s) { return s.key() == slot->key(); });
            if (!known) found.append(*std::move(slot));
        }
    }
    // Reached when the cell is empty or none of its trucks has a slot; one slot is then chosen as
    // for a new truck.
    if (found.isEmpty()) {
        if (std::optional<PlanSlot> chosen = ledger_.choose(clientId, day)) found.append(*std::move(chosen));
    }
    QList<PlanProgress> result;
    for (const PlanSlot& slot : std::as_const(found)) result.append(ledger_.progressOf(slot, statusBook_));
    return result;
}

std::optional<ClientPlan> TruckWeek::planOf(const Delivery& truck) const {
    // The slot the ledger holds for the truck comes first; the plan chosen by client and date is
    // only the fallback.
    if (const std::optional<PlanSlot> slot = ledger_.slotOf(truck)) return slot->plan();
    if (const std::optional<PlanProgress> progress = planOn(truck.clientId, truck.scheduledDate)) {
        return progress->plan;
    }
    return std::nullopt;
}

std::optional<PlanProgress> TruckWeek::progress(const QString& clientId) const {
    const auto it = progress_.constFind(clientId);
    if (it == progress_.cend()) return std::nullopt;
    return *it;
}

QList<PlanProgress> TruckWeek::otherPlans(const QString& clientId) const { return otherPlans_.value(clientId); }

std::optional<int> TruckWeek::number(const Delivery& truck) const { return ledger_.number(truck.id); }

bool TruckWeek::isLate(const Delivery& truck) const { return TruckRules::isLate(truck, statusBook_, today_); }

QList<Delivery> TruckWeek::late() const {
    QList<Delivery> result;
    for (const Delivery& truck : trucks_) {
        if (isLate(truck)) result.append(truck);
    }
    return result;
}

int TruckWeek::countWithStatus(const QString& statusId) const { return statusCounts_.value(statusId); }

std::optional<Client> TruckWeek::client(const QString& id) const {
    for (const Client& client : clients_) {
        if (client.id == id) return client;
    }
    return std::nullopt;
}

bool TruckWeek::confirmsWeight(const QString& newStatusId, const Delivery& truck) const {
    // A truck already in a final status is not asked about again when it moves to another final
    // one.
    if (!statusBook_.isFinal(newStatusId) || statusBook_.isFinal(truck.statusId)) return false;
    const std::optional<ClientPlan> plan = planOf(truck);
    return plan && plan->unit == PlanUnit::tons;
}

}  // namespace tarvesk
