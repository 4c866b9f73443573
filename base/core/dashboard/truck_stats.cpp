/*
 * Boils a window of deliveries down to the dashboard's figures for one span. The span's trucks
 * feed the status counts, the loading average and the table of clients, while the late list, the
 * plan ledger and the list for today and tomorrow draw on the whole window. The helpers keep
 * nothing between calls. The three sums at the end add up the finished client rows, so they give
 * zero until compute has filled them.
 */
#include "base/core/dashboard/truck_stats.h"

#include "base/core/dashboard/price_per_ton.h"
#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/truck_rules.h"
#include "base/core/utils/date_utils_x.h"

#include <algorithm>

namespace tarvesk {

namespace {

// A client missing from the list sorts after every known one.
constexpr int unknownClientOrder = 1 << 30;

// Both ends count: a span from the 1st to the 7th keeps the trucks of the 1st and of the 7th.
bool inSpan(const Delivery& truck, const DayRange& span) {
    return span.first <= truck.scheduledDate && truck.scheduledDate <= span.last;
}

// Sorts its own copy of the list. The sort is stable, so trucks that truckBefore ranks equal keep
// their incoming order.
QList<Delivery> inTruckOrder(QList<Delivery> trucks) {
    std::stable_sort(trucks.begin(), trucks.end(), PlanRules::truckBefore);
    return trucks;
}

// From the last move into a working status (neither initial, final nor cancelled) before the first move
// into a final status, up to that move; none when there is no such pair.
std::optional<qint64> loadingMs(QList<DeliveryEvent> events, const StatusBook& statuses) {
    // The pairing below relies on time order. Moves with the same time keep their incoming order,
    // which then decides which of them counts as the last.
    std::stable_sort(events.begin(), events.end(),
                     [](const DeliveryEvent& a, const DeliveryEvent& b) { return a.changedAt < b.changedAt; });
    std::optional<qint64> mark;
    for (const DeliveryEvent& event : events) {
        // A move into a status the book does not know is passed over and leaves the mark as it
        // was.
        const std::optional<DeliveryStatus> status = statuses[event.toStatusId];
        if (!status) continue;
        if (status->isFinal) {
            // Working moves at 1000 and 4000 and a final one at 9000 give 5000, since the later
            // mark replaced the earlier. A final move at the same millisecond as the mark gives
            // none, not zero. The first final move ends the search either way, so a truck reopened
            // later is not measured again.
            if (mark && *mark < event.changedAt) return event.changedAt - *mark;
            return std::nullopt;
        }
        // A move back to an initial or cancelled status does not clear the mark: working at 1000,
        // initial at 2000 and final at 5000 still give 4000.
        if (!status->isInitial && !status->isCancelled) mark = event.changedAt;
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> averageLoading(const QList<Delivery>& spanTrucks,
                                                        const QList<DeliveryEvent>& events,
                                                        const StatusBook& statuses) {
    QHash<QString, QList<DeliveryEvent>> byTruck;
    // Seeding a group for each truck of the span makes the hash a filter too: an event of another
    // truck finds no group and is dropped.
    for (const Delivery& truck : spanTrucks) byTruck.insert(truck.id, {});
    for (const DeliveryEvent& event : events) {
        const auto group = byTruck.find(event.deliveryId);
        if (group != byTruck.end()) group->append(event);
    }
    qint64 total = 0;
    qint64 measured = 0;
    for (const QList<DeliveryEvent>& group : std::as_const(byTruck)) {
        if (const std::optional<qint64> ms = loadingMs(group, statuses)) {
            total += *ms;
            ++measured;
        }
    }
    // Trucks without a measurable pair count in neither the total nor the divisor. With none
    // measured there is no average, which also avoids dividing by zero.
    if (measured == 0) return std::nullopt;
    return std::chrono::milliseconds(total / measured);
}

// Collects one row per client id. The hash holds each row's position in the list, which stays
// right because rows are only appended until sorted() gives them away.
class SupplyTable {
public:
    // Finds the client's row or adds an empty one. The reference holds only until the next call
    // that adds a client, since appending may move the rows. The position is taken before the
    // append: the first client gets 0.
    ClientSupply& of(const QString& clientId) {
        const auto found = index_.constFind(clientId);
        if (found != index_.cend()) return supplies_[*found];
        index_.insert(clientId, supplies_.size());
        supplies_.append(ClientSupply{.clientId = clientId});
        return supplies_.last();
    }

    // Gives the rows away and leaves the positions in the hash stale, hence callable only on a
    // table that is being given up. Unknown clients share one sort key, so the stable sort leaves
    // them in the order they were first met.
    QList<ClientSupply> sorted(const QList<Client>& clients) && {
        QHash<QString, const Client*> byId;
        for (const Client& client : clients) byId.insert(client.id, &client);
        const auto order = [&](const ClientSupply& supply) {
            const Client* client = byId.value(supply.clientId);
            return std::pair(client ? client->sortOrder : unknownClientOrder, client ? client->nameAr : QString());
        };
        std::stable_sort(supplies_.begin(), supplies_.end(),
                         [&](const ClientSupply& a, const ClientSupply& b) { return order(a) < order(b); });
        return std::move(supplies_);
    }

private:
    QList<ClientSupply> supplies_;
    QHash<QString, qsizetype> index_;
};

}  // namespace

// The order of steps matters: the ledger must exist before loaded trucks are priced, and the plans
// must be gathered before they are attached to the client rows.
TruckStats TruckStats::compute(const QList<Client>& clients, const QList<Delivery>& deliveries,
                               const QList<DeliveryEvent>& events, const QHash<QString, double>& planPrices,
                               const QList<ClientPlan>& plans, const QHash<QString, double>& truckPrices,
                               double truckTons, const DayRange& span, const StatusBook& statuses, const QDate& today) {
    TruckStats stats;
    QList<Delivery> spanTrucks;
    for (const Delivery& truck : deliveries) {
        if (inSpan(truck, span)) spanTrucks.append(truck);
    }
    for (const Delivery& truck : spanTrucks) {
        // Has to come before the increment, which creates the key. Trucks with statuses A, B, A
        // give the order A, B.
        if (!stats.byStatus.contains(truck.statusId)) stats.statusOrder.append(truck.statusId);
        ++stats.byStatus[truck.statusId];
    }

    // Goes over the whole window, so a late truck scheduled before the span is listed here
    // although the counts per client skip it.
    for (const Delivery& truck : deliveries) {
        if (TruckRules::isLate(truck, statuses, today)) stats.late.append(truck);
    }
    stats.late = inTruckOrder(std::move(stats.late));
    for (const Delivery& truck : std::as_const(stats.late)) {
        if (!inSpan(truck, span)) continue;
        const auto found = std::find_if(stats.lateByClient.begin(), stats.lateByClient.end(),
                                        [&](const LateCount& c) { return c.clientId == truck.clientId; });
        if (found != stats.lateByClient.end())
            ++found->count;
        else
            stats.lateByClient.append(LateCount{truck.clientId, 1});
    }

    // Built from the window's deliveries, not the span's, so the plan figures do not change with
    // the chosen range.
    const PlanLedger ledger = PlanLedger::build(deliveries, plans, statuses, truckTons);
    for (const Client& client : clients) {
        // An inactive client gets no plan entry, but still gets a supply row when it has trucks in
        // the span.
        if (!client.active) continue;
        if (const std::optional<PlanHeadline> headline = ledger.headline(client.id, today, today, today)) {
            stats.plans.append(ledger.progressOf(headline->main, statuses));
        }
    }

    stats.avgLoading = averageLoading(spanTrucks, events, statuses);

    SupplyTable supplies;
    for (const Delivery& truck : spanTrucks) {
        ClientSupply& supply = supplies.of(truck.clientId);
        // Counted before cancelled trucks are skipped, so a client whose trucks were all cancelled
        // still has a row, with zero trucks.
        ++supply.byStatus[truck.statusId];
        if (statuses.isCancelled(truck.statusId)) continue;
        ++stats.trucks;
        ++stats.perDay[truck.scheduledDate];
        ++supply.trucks;
        supply.tons += truck.weightTons.value_or(0);
        if (TruckRules::isLate(truck, statuses, today)) ++supply.late;
        if (!statuses.isFinal(truck.statusId)) continue;
        ++supply.loaded;
        supply.tonsLoaded += truck.weightTons.value_or(0);
        const std::optional<double> price = pricePerTon(truck, ledger, planPrices, truckPrices);
        // A loaded truck of 8 tons at a price of 50 adds 400 to the value. Without a price it
        // still adds its 8 tons to tonsLoaded, but only raises unvalued. So loaded equals valued
        // plus unvalued.
        if (truck.weightTons && price) {
            supply.value += *truck.weightTons * *price;
            ++supply.valued;
        } else {
            ++supply.unvalued;
        }
    }
    // Adds a row for a client that has a plan but no truck in the span.
    for (const PlanProgress& progress : std::as_const(stats.plans)) supplies.of(progress.plan.clientId).plan = progress;

    const QDate tomorrow = DateUtilsX::addDays(today, 1);
    // Reads the window, so this list is the same whichever range is chosen.
    for (const Delivery& truck : deliveries) {
        if (statuses.isCancelled(truck.statusId)) continue;
        if (today <= truck.scheduledDate && truck.scheduledDate <= tomorrow) stats.todayTomorrow.append(truck);
    }
    stats.todayTomorrow = inTruckOrder(std::move(stats.todayTomorrow));
    // Must stay the last use of the table, which is emptied here.
    stats.clients = std::move(supplies).sorted(clients);
    return stats;
}

// Covers only loaded trucks with both weight and price; unvalued() tells how many were left out.
double TruckStats::value() const {
    double sum = 0;
    for (const ClientSupply& client : clients) sum += client.value;
    return sum;
}

// Includes weighed trucks without a price, so it can cover more trucks than value() does.
double TruckStats::tonsLoaded() const {
    double sum = 0;
    for (const ClientSupply& client : clients) sum += client.tonsLoaded;
    return sum;
}

int TruckStats::unvalued() const {
    int sum = 0;
    for (const ClientSupply& client : clients) sum += client.unvalued;
    return sum;
}

}  // namespace tarvesk
