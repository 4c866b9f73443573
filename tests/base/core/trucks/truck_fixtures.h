/*
 * Builds the trucks, plans, statuses and clients that the tests beside it feed to the code under
 * test. Plans and statuses go through a spec struct with defaults, so a test names only the fields
 * it cares about; trucks and clients take plain arguments. The standard book and the statement
 * data are made of these same builders, and tests rely on their exact ids, dates and weights, so
 * changing a value here changes expected results elsewhere.
 */
#pragma once

#include "base/core/trucks/status_book.h"
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"
#include "base/core/models/delivery_status.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// Small builders for the trucks tests: plain values, no database.
namespace tarvesk::test {

// Text that is not an ISO date gives an invalid date, not an error.
inline QDate day(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Trucks of the same date can be given different creation times where a test depends on their
// order within the day.
inline Delivery truck(const QString& id, const QString& clientId, const QDate& date, const QString& statusId,
                      std::optional<double> weightTons = std::nullopt, qint64 createdAt = 0) {
    Delivery d;
    d.id = id;
    d.clientId = clientId;
    d.scheduledDate = date;
    d.statusId = statusId;
    d.weightTons = weightTons;
    d.createdAt = createdAt;
    return d;
}

// Designated initialisers must follow the order of these fields, so moving one breaks the callers
// that name both.
struct PlanSpec {
    std::optional<QString> id = std::nullopt;
    QString clientId = {};
    PlanUnit unit = PlanUnit::trucks;
    double target = 0;
    PlanPeriod periodType = PlanPeriod::monthly;
    QDate startDate = {};
    std::optional<QDate> endDate = std::nullopt;
    bool autoRenew = false;
};

inline ClientPlan plan(const PlanSpec& spec) {
    // The values go in by position, so their order has to match ClientPlan's.
    return ClientPlan{spec.id,         spec.clientId,  spec.unit,    spec.target,
                      spec.periodType, spec.startDate, spec.endDate, spec.autoRenew};
}

// With no flag set, a status is active and open.
struct StatusSpec {
    QString id = {};
    int sortOrder = 0;
    bool initial = false;
    bool final = false;
    bool cancelled = false;
    bool active = true;
    QString name = {};
    QString color = {};
};

inline DeliveryStatus status(const StatusSpec& spec) {
    DeliveryStatus s;
    s.id = spec.id;
    // Without a name the id is shown, which is why expected alert texts read "loading 2".
    s.nameAr = spec.name.isEmpty() ? spec.id : spec.name;
    s.sortOrder = spec.sortOrder;
    s.isInitial = spec.initial;
    s.isFinal = spec.final;
    s.isCancelled = spec.cancelled;
    s.active = spec.active;
    s.color = spec.color;
    return s;
}

// new (initial) -> loading -> done (final); cancelled.
inline StatusBook standardBook() {
    return StatusBook({
        status({.id = "new", .sortOrder = 1, .initial = true}),
        status({.id = "loading", .sortOrder = 2}),
        status({.id = "done", .sortOrder = 3, .final = true}),
        status({.id = "cancelled", .sortOrder = 4, .cancelled = true}),
    });
}

// The plan of the statement cases: 100 tons from 2024-03-01, renewing.
inline ClientPlan statementPlan() {
    return plan({.id = "p",
                 .clientId = "c",
                 .unit = PlanUnit::tons,
                 .target = 100,
                 .startDate = day("2024-03-01"),
                 .autoRenew = true});
}

// Its trucks, given out of order: one waiting, one weighed, one loaded without a weight, one cancelled.
inline QList<Delivery> statementTrucks() {
    return {
        truck("open", "c", day("2024-03-07"), "new", 12.0),
        truck("weighed", "c", day("2024-03-02"), "done", 30.0),
        truck("estimated", "c", day("2024-03-05"), "done"),
        truck("gone", "c", day("2024-03-03"), "cancelled", 50.0),
    };
}

inline Client client(const QString& id, const QString& name, int sortOrder = 0, bool active = true) {
    return Client{id, name, sortOrder, active};
}

// `count` trucks of one client on consecutive days from `first`, ids prefix1, prefix2, ...
inline QList<Delivery> dailyTrucks(const QString& prefix, const QString& clientId, const QDate& first, int count,
                                   const QString& statusId = QStringLiteral("new")) {
    QList<Delivery> trucks;
    // Truck 1 falls on the first day and truck 3 two days later; a count of 0 gives an empty list.
    for (int i = 0; i < count; ++i) {
        trucks.append(truck(prefix + QString::number(i + 1), clientId, first.addDays(i), statusId));
    }
    return trucks;
}

}  // namespace tarvesk::test
