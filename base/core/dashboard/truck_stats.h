#pragma once

#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"
#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/status_book.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvesk {

// One client's trucks over a span. Weights are recorded weights only: an unweighed truck adds no tons.
struct ClientSupply {
    QString clientId{};
    int trucks = 0;                 // not cancelled
    QMap<QString, int> byStatus{};  // cancelled ones included
    int loaded = 0;                 // final status
    int late = 0;
    double tonsLoaded = 0;
    double tons = 0;   // not cancelled
    double value = 0;  // weight x price over loaded trucks that have both
    int valued = 0;
    int unvalued = 0;                    // loaded without a weight or without a price
    std::optional<PlanProgress> plan{};  // the client's current plan period

    bool operator==(const ClientSupply&) const = default;
};

struct LateCount {
    QString clientId{};
    int count = 0;

    bool operator==(const LateCount&) const = default;
};

// The scheduled trucks of a span. A pure function of its inputs, which cover a window wider than the span.
struct TruckStats {
    int trucks = 0;                   // in the span, not cancelled
    QMap<QString, int> byStatus{};    // in the span, cancelled ones included
    QStringList statusOrder{};        // the keys of byStatus, in the order the span's trucks first bring them
    QList<Delivery> late{};           // every late truck of the window, in truck order
    QList<LateCount> lateByClient{};  // late trucks of the span, clients in their order in `late`
    QList<PlanProgress> plans{};      // the current period of each active client that has one, client order
    std::optional<std::chrono::milliseconds> avgLoading{};
    QList<ClientSupply> clients{};    // by the client's sort order, then Arabic name
    QList<Delivery> todayTomorrow{};  // not cancelled, in truck order
    QMap<QDate, int> perDay{};        // the span's trucks that are not cancelled

    // clients: in client order; deliveries: the window's, in truck order; events: those of the trucks of
    // the span; truckPrices: of the trucks of the span; today: the production date.
    static TruckStats compute(const QList<Client>& clients, const QList<Delivery>& deliveries,
                              const QList<DeliveryEvent>& events, const QHash<QString, double>& planPrices,
                              const QList<ClientPlan>& plans, const QHash<QString, double>& truckPrices,
                              double truckTons, const DayRange& span, const StatusBook& statuses, const QDate& today);

    double value() const;
    double tonsLoaded() const;
    int unvalued() const;
};

}  // namespace tarvesk
