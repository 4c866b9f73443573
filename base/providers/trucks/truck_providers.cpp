/*
 * Provides the deliveries DAO and the values loaded through it: last loads, prices, events and the
 * plan book. The price and event loaders watch a table's revision before asking the DAO, so a
 * change to that table makes them load again. planBookOf joins plans, statuses, trucks and prices,
 * and leaves the heavy part to a worker thread.
 */
#include "base/providers/trucks/truck_providers.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/sync/server_clock_provider.h"

#include <algorithm>

namespace tarvesk {

namespace detail {

std::shared_ptr<DeliveriesDao> deliveriesDaoOf(Ref& ref) {
    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    // The clock is asked at each call, so the DAO sees the current server time and not the time at
    // which it was built.
    return std::make_shared<DeliveriesDao>(databaseSourceOf(helper), [clock] { return clock->nowMs(); });
}

QCoro::Task<LastLoad> lastLoadOf(Ref& ref, const QString& clientId) {
    const std::shared_ptr<DeliveriesDao> dao = ref.watch(deliveriesDaoProvider);
    co_return co_await dao->lastLoad(clientId);
}

QCoro::Task<QHash<QString, double>> planPricesOf(Ref& ref) {
    ref.watch(tableRevisionProvider(QStringLiteral("plan_prices")));
    const std::shared_ptr<DeliveriesDao> dao = ref.watch(deliveriesDaoProvider);
    co_return co_await dao->planPrices();
}

QCoro::Task<std::optional<double>> truckPriceOf(Ref& ref, const QString& truckId) {
    ref.watch(tableRevisionProvider(QStringLiteral("delivery_prices")));
    const std::shared_ptr<DeliveriesDao> dao = ref.watch(deliveriesDaoProvider);
    co_return co_await dao->price(truckId);
}

QCoro::Task<QList<DeliveryEvent>> deliveryEventsOf(Ref& ref, const QString& truckId) {
    ref.watch(tableRevisionProvider(QStringLiteral("delivery_events")));
    const std::shared_ptr<DeliveriesDao> dao = ref.watch(deliveriesDaoProvider);
    co_return co_await dao->events(truckId);
}

// The uses of ref all come before the first co_await; what follows works on local values and the
// DAOs held here.
QCoro::Task<PlanBook> planBookOf(Ref& ref) {
    ref.watch(tableRevisionProvider(QString::fromUtf16(kTruckWeekTables)));
    const std::shared_ptr<ReferenceDao> reference = ref.watch(referenceDaoProvider);
    const std::shared_ptr<DeliveriesDao> deliveries = ref.watch(deliveriesDaoProvider);
    const double defaultTons = ref.watch(select(currentSettingsProvider, &AppSettings::truckTons));
    // The clock is read, not watched, so the day stays fixed until another input makes the book
    // load again.
    const QDate today = DateUtilsX::dateOnly(ref.read(serverClockProvider)->now());

    const QList<ClientPlan> plans = co_await reference->clientPlans();
    const StatusBook statuses(co_await reference->deliveryStatuses());
    QDate from = today;
    // Starts at the earliest plan but no later than today: with today at 10 May and plans from 1
    // March and 1 June, the range begins on 1 March.
    for (const ClientPlan& plan : plans) from = std::min(from, plan.startDate);
    const QDate to = DateUtilsX::addDays(today, 365);

    QList<Delivery> trucks = co_await deliveries->inRange(from, to);
    // Every price, kept for the trucks of the range: joined on the trucks in the database, they take a read
    // of every truck's row.
    QHash<QString, double> prices = co_await deliveries->prices();
    // Thousands of trucks: the ledger is built on a worker, where the trucks moved in are freed too.
    // Named, not a temporary in the co_await: this compiler destroys such a temporary twice.
    auto build = [trucks = std::move(trucks), prices = std::move(prices), plans, statuses, defaultTons] {
        // Works on the lambda's own captures, so the worker shares no local variable with the
        // coroutine. trucks and prices have been moved from and must not be used after this point.
        PlanBook built;
        built.ledger = PlanLedger::build(trucks, plans, statuses, defaultTons);
        for (const Delivery& truck : trucks) {
            const auto price = prices.constFind(truck.id);
            // Trucks without a price get no entry, which keeps a missing price apart from a price
            // of 0.
            if (price != prices.cend()) built.truckPrices.insert(truck.id, *price);
        }
        return built;
    };
    PlanBook book = co_await runOffMainThread(std::move(build));
    // Read after the worker is done, because the database access stays in the coroutine.
    book.planPrices = co_await deliveries->planPrices();
    book.statuses = statuses;
    co_return book;
}

}  // namespace detail

}  // namespace tarvesk
