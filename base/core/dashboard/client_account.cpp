/*
 * Builds a client's statement by adding each matching truck to two groupings, one by day and one
 * by plan label, and then running a balance over the days. The totals are summed from the days; a
 * truck falls on exactly one day, so it is counted once.
 */
#include "base/core/dashboard/client_account.h"

#include "base/core/dashboard/price_per_ton.h"

#include <algorithm>

namespace tarvesk {

ClientAccount ClientAccount::build(const Client& client, const QList<Delivery>& deliveries, const PlanLedger& ledger,
                                   const QHash<QString, double>& planPrices, const DayRange& range,
                                   const StatusBook& statuses, const QHash<QString, double>& truckPrices) {
    QList<Delivery> loaded;
    for (const Delivery& truck : deliveries) {
        // Both ends of the range count.
        if (truck.clientId == client.id && statuses.isFinal(truck.statusId) && range.first <= truck.scheduledDate &&
            truck.scheduledDate <= range.last) {
            loaded.append(truck);
        }
    }
    // This order decides the order of the labels within a day and of the plan totals.
    std::stable_sort(loaded.begin(), loaded.end(), PlanRules::truckBefore);

    ClientAccount account;
    account.client_ = client;
    account.range_ = range;
    for (const Delivery& truck : std::as_const(loaded)) {
        const auto dayIt = std::find_if(account.days_.begin(), account.days_.end(),
                                        [&](const AccountDay& d) { return d.date == truck.scheduledDate; });
        // Growing days_ may move its items, so the day is looked up again for each truck and
        // nothing is added to days_ while the reference is in use.
        AccountDay& day =
            dayIt != account.days_.end() ? *dayIt : account.days_.emplace_back(AccountDay{.date = truck.scheduledDate});

        const std::optional<PlanSlot> slot = ledger.slotOf(truck);
        const QString label = slot ? PlanRules::shortName(slot->plan(), slot->period()) : QStringLiteral(u"بدون خطة");
        // A recorded weight of 0 is still a recorded weight and does not fall back to the default.
        const double tons = truck.weightTons.value_or(ledger.defaultTons());
        const std::optional<double> price = pricePerTon(truck, ledger, planPrices, truckPrices);

        ++day.trucks;
        day.tons += tons;
        if (!day.plans.contains(label)) day.plans.append(label);
        if (!truck.weightTons) ++day.estimated;

        const auto totalIt = std::find_if(account.plans_.begin(), account.plans_.end(),
                                          [&](const PlanTotal& t) { return t.label == label; });
        PlanTotal& total =
            totalIt != account.plans_.end() ? *totalIt : account.plans_.emplace_back(PlanTotal{.label = label});
        ++total.trucks;
        total.tons += tons;

        // The truck and its tons are already counted. With 20 t at 50 and 30 t without a price, a
        // day shows 2 trucks, 50 t, a value of 1000 and 1 unpriced.
        if (!price) {
            ++day.unpriced;
            ++total.unpriced;
            continue;
        }
        day.value += tons * *price;
        total.value += tons * *price;
        day.prices.insert(*price);
    }

    // The balance needs the days in date order. Day values of 1000, 0 and 500 give balances of
    // 1000, 1000 and 1500.
    std::stable_sort(account.days_.begin(), account.days_.end(),
                     [](const AccountDay& a, const AccountDay& b) { return a.date < b.date; });
    double balance = 0;
    for (AccountDay& day : account.days_) {
        balance += day.value;
        day.balance = balance;
    }
    return account;
}

int ClientAccount::trucks() const {
    int sum = 0;
    for (const AccountDay& day : days_) sum += day.trucks;
    return sum;
}

double ClientAccount::tons() const {
    double sum = 0;
    for (const AccountDay& day : days_) sum += day.tons;
    return sum;
}

// Equals the balance of the last day, or 0 when there are no days.
double ClientAccount::value() const {
    double sum = 0;
    for (const AccountDay& day : days_) sum += day.value;
    return sum;
}

int ClientAccount::unpriced() const {
    int sum = 0;
    for (const AccountDay& day : days_) sum += day.unpriced;
    return sum;
}

int ClientAccount::estimated() const {
    int sum = 0;
    for (const AccountDay& day : days_) sum += day.estimated;
    return sum;
}

}  // namespace tarvesk
