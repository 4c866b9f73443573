#pragma once

#include "base/core/state/provider.h"
#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/status_book.h"
#include "base/data/database/deliveries_dao.h"
#include "base/core/models/delivery.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvesk {

// What plan statements and the clients screen read: the ledger over a year ahead and back to the
// earliest plan, with every price they show.
struct PlanBook {
    PlanLedger ledger;
    QHash<QString, double> planPrices;  // plan id -> price per ton
    StatusBook statuses;
    QHash<QString, double> truckPrices;  // truck id -> price per ton
};

namespace detail {
std::shared_ptr<DeliveriesDao> deliveriesDaoOf(Ref& ref);
QCoro::Task<LastLoad> lastLoadOf(Ref& ref, const QString& clientId);
QCoro::Task<QHash<QString, double>> planPricesOf(Ref& ref);
QCoro::Task<std::optional<double>> truckPriceOf(Ref& ref, const QString& truckId);
QCoro::Task<QList<DeliveryEvent>> deliveryEventsOf(Ref& ref, const QString& truckId);
QCoro::Task<PlanBook> planBookOf(Ref& ref);
}  // namespace detail

// The six tables a week of trucks is made of; any change to one of them rebuilds it.
inline constexpr char16_t kTruckWeekTables[] =
    u"deliveries,clients,client_plans,delivery_statuses,delivery_prices,plan_prices";

// A DeliveriesDao over the session's database, stamping with the session's server clock.
inline const auto deliveriesDaoProvider =
    Provider<std::shared_ptr<DeliveriesDao>>("deliveriesDao", &detail::deliveriesDaoOf);

// A client's latest weight and price per ton, computed afresh whenever it is watched again.
inline const auto lastLoadProvider =
    FutureProvider<LastLoad>::family<QString>("lastLoad", &detail::lastLoadOf).autoDispose();

// Plan id -> price per ton.
inline const auto planPricesProvider = FutureProvider<QHash<QString, double>>("planPrices", &detail::planPricesOf);

// One truck's price per ton, if it has one.
inline const auto truckPriceProvider =
    FutureProvider<std::optional<double>>::family<QString>("truckPrice", &detail::truckPriceOf).autoDispose();

// One truck's status history, oldest first.
inline const auto deliveryEventsProvider =
    FutureProvider<QList<DeliveryEvent>>::family<QString>("deliveryEvents", &detail::deliveryEventsOf).autoDispose();

inline const auto planBookProvider = FutureProvider<PlanBook>("planBook", &detail::planBookOf);

}  // namespace tarvesk
