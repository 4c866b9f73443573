#pragma once

#include "base/data/database/app_database.h"
#include "base/data/database/truck_range_reader.h"
#include "base/core/models/delivery.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

// The latest weight and price per ton of a client's trucks; they need not come from the same truck.
struct LastLoad {
    std::optional<double> price;
    std::optional<double> weight;

    bool operator==(const LastLoad&) const = default;
};

// Every read and write of deliveries, delivery_events (read only: the server writes it), delivery_prices
// and plan_prices. Every instant it writes comes from its clock (server-corrected in a session). Price
// rows use the id of their truck or plan as their own id.
class DeliveriesDao {
public:
    using DatabaseSource = std::function<QCoro::Task<AppDatabase>()>;
    using Clock = std::function<qint64()>;  // ms since the epoch

    DeliveriesDao(DatabaseSource database, Clock clock);

    // --- reads; days from `from` to `to`, both included ---
    // Live trucks in truck order (day, created_at, id). A range read again re-reads through the view only
    // the trucks whose stored rows changed meanwhile (TruckRangeReader).
    QCoro::Task<QList<Delivery>> inRange(QDate from, QDate to) const;
    QCoro::Task<QList<DeliveryEvent>> events(QString deliveryId) const;
    // The events of the live trucks of those days.
    QCoro::Task<QList<DeliveryEvent>> eventsInRange(QDate from, QDate to) const;
    QCoro::Task<std::optional<double>> price(QString deliveryId) const;
    // Truck id -> price per ton, for the live priced trucks of those days.
    QCoro::Task<QHash<QString, double>> pricesInRange(QDate from, QDate to) const;
    // Truck id -> price per ton, for every priced truck, live or not: without the join on the trucks, for
    // a caller that holds the trucks it wants.
    QCoro::Task<QHash<QString, double>> prices() const;
    // Plan id -> price per ton.
    QCoro::Task<QHash<QString, double>> planPrices() const;
    QCoro::Task<LastLoad> lastLoad(QString clientId) const;

    // --- writes ---
    // Inserts the trucks in one transaction, all or none, and returns their new ids in list order.
    // created_at grows by one ms per position, so trucks added together keep their order. `inserted` hears
    // how many are in so far, every kReportEvery and at the end, on the database's thread.
    QCoro::Task<QStringList> add(QList<NewDelivery> trucks, std::function<void(qsizetype)> inserted = {}) const;
    static constexpr qsizetype kReportEvery = 250;
    // Without a weight the stored weight is left as it is.
    QCoro::Task<void> setStatus(QString id, QString statusId, std::optional<double> weightTons = std::nullopt) const;
    // Undoes a status change: the former status and the former weight (none clears it).
    QCoro::Task<void> restore(QString id, QString statusId, std::optional<double> weightTons) const;
    // Texts are trimmed; no weight clears it.
    QCoro::Task<void> updateDetails(QString id, QString driverName, QString notes, QString truckPlate,
                                    std::optional<double> weightTons) const;
    // A soft delete stamped with this object's clock.
    QCoro::Task<void> remove(QString id) const;
    // None clears the price (a soft delete); a price revives a cleared row.
    QCoro::Task<void> setPrice(QString deliveryId, std::optional<double> price) const;
    QCoro::Task<void> setPlanPrice(QString planId, std::optional<double> price) const;

private:
    enum class PriceTable { delivery, plan };

    // Runs a statement whose two parameters are the first and last day, as ISO dates.
    QCoro::Task<SqlRows> daysQuery(QString sql, QDate from, QDate to) const;

    static QCoro::Task<void> writePrice(AppDatabase db, PriceTable table, QString id, std::optional<double> price,
                                        qint64 now);

    DatabaseSource database_;
    Clock clock_;
    // Shared by the copies of this object, like the database they read.
    std::shared_ptr<TruckRangeReader> trucks_ = std::make_shared<TruckRangeReader>();
};

}  // namespace tarvesk
