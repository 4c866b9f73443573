#pragma once

#include "base/core/trucks/plan_rules.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// One plan period that trucks count against, as the plan ledger filled it.
class PlanSlot {
public:
    PlanSlot(QString key, ClientPlan plan, Period period)
        : key_(std::move(key)),
          plan_(std::move(plan)),
          period_(period) {}

    // The plan's id (or the plan's place in the ledger when it has none), "|", the period's start day.
    const QString& key() const { return key_; }
    const ClientPlan& plan() const { return plan_; }
    // For a batch plan the end is the day it filled, once it has.
    const Period& period() const { return period_; }
    // In assignment order, which is truck order.
    qsizetype truckCount() const { return members_.size(); }
    const Delivery& truckAt(qsizetype i) const { return loaded_[members_[i]]; }
    QList<Delivery> trucks() const;
    // Trucks counted for a trucks plan, tons for a tons plan.
    double count() const { return count_; }
    // The day of the truck with which the count first reached the target.
    const std::optional<QDate>& fullAt() const { return fullAt_; }
    // A target that is not a number counts as full.
    bool isFull() const { return !(count_ < plan_.target); }

    bool operator==(const PlanSlot& other) const;

private:
    friend class PlanLedger;

    QString key_;
    ClientPlan plan_;
    Period period_;
    // The slot's trucks are places in the ledger's trucks (shared, not copied).
    QList<Delivery> loaded_;
    QList<qsizetype> members_;
    double count_ = 0;
    std::optional<QDate> fullAt_;
};

}  // namespace tarvesk
