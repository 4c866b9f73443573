#pragma once

#include "base/core/trucks/status_book.h"
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tarvesk {

// One notification of the trucks channel.
struct TruckAlert {
    int id = 0;
    QString key;  // plan alerts are shown once per key
    QString title;
    QString body;
    std::optional<QDateTime> at;  // local time; none means at once

    bool operator==(const TruckAlert&) const = default;
};

// Turns trucks, plans and statuses into the alerts of the trucks channel. Pure: the caller decides
// what to show or schedule. Clients are looked up by id; plan alerts follow the order of the list.
struct TruckAlerts {
    static constexpr int morningId = 7001;
    static constexpr int lateId = 7002;

    // The same value for the same text on every run and device (32-bit FNV-1a over UTF-8).
    static quint32 stableHash(const QString& text);
    // 7100 to 7899, from the plan's id, or its client's id when the plan has none.
    static int planWarningId(const ClientPlan& plan);
    // 7900 to 7998.
    static int statusChangeId(const QString& truckId);

    // The next production day at dayStartHour:00 local time.
    static QDateTime nextDayStart(const QDateTime& now, int dayStartHour);

    // The summary of the next production day's trucks and of the trucks late by then, each at the
    // start of that day.
    static QList<TruckAlert> morning(const QList<Client>& clients, const QList<Delivery>& trucks, const QDateTime& now,
                                     int dayStartHour, const StatusBook& book);

    // At most one warning per active client: exceeded, nearly complete or behind pace.
    static QList<TruckAlert> plans(const QList<Client>& clients, const QList<Delivery>& trucks,
                                   const QList<ClientPlan>& plans, const StatusBook& book, const QDate& today,
                                   double defaultTons);

    // Trucks whose status differs from the one seen before, except those this device changed.
    static QList<TruckAlert> statusChanges(const QHash<QString, QString>& previous, const QSet<QString>& changedHere,
                                           const QList<Client>& clients, const QList<Delivery>& trucks,
                                           const StatusBook& book);
};

}  // namespace tarvesk
