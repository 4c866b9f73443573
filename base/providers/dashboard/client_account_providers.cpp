/*
 * Holds the day range and client chosen for the accounts view and computes each client's account
 * from them. The loader watches both choices along with the tables and settings it depends on, so
 * a change to one of these starts a new computation. It gathers its data on the calling side and
 * hands only the summing to a worker.
 */
#include "base/providers/dashboard/client_account_providers.h"

#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/status_book.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/truck_providers.h"

#include <algorithm>

namespace tarvesk {

DayRange AccountRangeNotifier::build(Ref& ref) {
    // The clock is read, not watched, so its updates don't throw away a range the user picked.
    return month(DateUtilsX::dateOnly(ref.read(serverClockProvider)->now()));
}

void AccountRangeNotifier::set(DayRange range) { setState(range); }

DayRange AccountRangeNotifier::month(const QDate& day, int monthsBack) {
    // Going to day 1 before stepping back avoids short-month clamping: 31 March 2024 with
    // monthsBack 1 gives 1 to 29 February.
    const QDate first = QDate(day.year(), day.month(), 1).addMonths(-monthsBack);
    return DayRange{first, first.addDays(first.daysInMonth() - 1)};
}

std::optional<QString> AccountClientNotifier::build(Ref& ref) {
    // Listening instead of watching lets the client list change without rebuilding this notifier,
    // which would reset the choice to none.
    ref.listen(clientsProvider, [this](const auto&, const AsyncValue<QList<Client>>& clients) {
        const std::optional<QString> chosen = state();
        // A list with no value yet proves nothing about the client, so the choice stays.
        if (!chosen || !clients.hasValue()) return;
        const QList<Client>& listed = clients.value();
        const bool stillListed =
            std::any_of(listed.cbegin(), listed.cend(), [&](const Client& c) { return c.id == *chosen; });
        if (!stillListed) setState(std::nullopt);
    });
    return std::nullopt;
}

void AccountClientNotifier::choose(std::optional<QString> clientId) { setState(std::move(clientId)); }

namespace detail {

QCoro::Task<QList<ClientAccount>> clientAccountsOf(Ref& ref) {
    ref.watch(tableRevisionProvider(QString::fromUtf16(kTruckWeekTables)));
    const DayRange range = ref.watch(accountRangeProvider);
    const std::optional<QString> chosen = ref.watch(accountClientProvider);
    // Selecting the one field keeps other settings changes from recomputing the accounts.
    const double truckTons = ref.watch(select(currentSettingsProvider, &AppSettings::truckTons));
    const std::shared_ptr<ReferenceDao> reference = ref.watch(referenceDaoProvider);
    const std::shared_ptr<DeliveriesDao> deliveries = ref.watch(deliveriesDaoProvider);

    const QList<Client> clients = co_await reference->clients();
    const QList<ClientPlan> plans = co_await reference->clientPlans();
    const StatusBook statuses(co_await reference->deliveryStatuses());
    // Every plan period touching the range complete, so that the ledger puts each truck in its slot.
    const DayRange load = PlanRules::loadRange(plans, range.first, range.last);
    // Trucks come from the widened range the plans need, while the truck prices below cover just
    // the range asked for.
    const QList<Delivery> trucks = co_await deliveries->inRange(load.first, load.last);
    const QHash<QString, double> truckPrices = co_await deliveries->pricesInRange(range.first, range.last);
    const QHash<QString, double> planPrices = co_await deliveries->planPrices();

    // Months of a busy plant are many thousand trucks: the sums are made on a worker, from copies.
    auto compute = [clients, plans, statuses, trucks, truckPrices, planPrices, range, chosen, truckTons] {
        // Built once from the trucks of all clients, before the filter below, and shared by every
        // account.
        const PlanLedger ledger = PlanLedger::build(trucks, plans, statuses, truckTons);
        QList<ClientAccount> accounts;
        for (const Client& client : clients) {
            if (chosen && client.id != *chosen) continue;
            ClientAccount account =
                ClientAccount::build(client, trucks, ledger, planPrices, range, statuses, truckPrices);
            // A client chosen explicitly appears even with no days in the range; in the full list
            // such clients are left out.
            if (chosen || !account.days().isEmpty()) accounts.append(std::move(account));
        }
        return accounts;
    };
    co_return co_await runOffMainThread(std::move(compute));
}

}  // namespace detail

}  // namespace tarvesk
