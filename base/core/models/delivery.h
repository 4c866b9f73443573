#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// One truck: a scheduled delivery to a client on a calendar day (table deliveries). Which plan it
// counts against is never read from the row; the plan ledger works it out from the loaded trucks.
struct Delivery {
    QString id;
    QString clientId;
    QDate scheduledDate;
    QString statusId;
    std::optional<double> weightTons;
    QString truckPlate;
    QString driverName;
    QString notes;
    qint64 createdAt = 0;  // ms since the epoch

    // Fails with RecordFormatError when id or scheduled_date is missing, a column holds the wrong
    // kind of value, the day is not an ISO date or weight_tons is a text that is not a number.
    static Delivery fromMap(const QVariantMap& row);
    // The columns fromValues reads, in its order.
    static const QStringList& columns();
    // The same record from one value per column of columns(), in that order: a load of thousands of
    // trucks builds them straight from its rows, without a map per row.
    static Delivery fromValues(const QVariant* values);

    bool hasDetails() const { return !notes.isEmpty() || !truckPlate.isEmpty() || !driverName.isEmpty(); }

    // For diagnostics only.
    QString toString() const;

    bool operator==(const Delivery&) const = default;
};

// One status change of a truck, written by the server (table delivery_events).
struct DeliveryEvent {
    QString deliveryId;
    std::optional<QString> fromStatusId;
    QString toStatusId;
    std::optional<QString> changedBy;  // user id
    qint64 changedAt = 0;              // ms since the epoch

    // Fails with RecordFormatError when id is not text or a column holds the wrong kind of value.
    static DeliveryEvent fromMap(const QVariantMap& row);

    bool operator==(const DeliveryEvent&) const = default;
};

// A truck to insert. There is no driver: a new truck always starts without one.
struct NewDelivery {
    QString clientId;
    QDate scheduledDate;
    QString statusId;
    std::optional<QString> planId;  // stored for information only, never read back
    QString notes;
    QString truckPlate;
    std::optional<double> weightTons;

    bool operator==(const NewDelivery&) const = default;
};

}  // namespace tarvesk
