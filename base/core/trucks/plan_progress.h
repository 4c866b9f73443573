#pragma once

#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/status_book.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// The figures of one plan period over the trucks assigned to it. Delivered means a final status;
// booked means every truck that is not cancelled.
struct PlanProgress {
    ClientPlan plan;
    Period period;
    double done = 0;    // final trucks, or their recorded tons
    int trucks = 0;     // trucks not cancelled
    double booked = 0;  // trucks, or tons with the default for unweighed trucks
    double defaultTons = 0;

    static PlanProgress of(const ClientPlan& plan, const Period& period, const QList<Delivery>& trucks,
                           const StatusBook& book, double defaultTons);
    // Counts one more truck that is not cancelled.
    void add(bool final, const std::optional<double>& weightTons);

    double share() const;
    double remaining() const { return plan.target - booked; }
    bool delivered() const { return done >= plan.target; }
    bool exceeded() const;
    // The share of the period elapsed at the day, 0 to 1, counted in calendar days; 0 for a batch.
    double elapsedShare(const QDate& day) const;
    bool behindPace(const QDate& day) const { return elapsedShare(day) - share() > 0.2; }
    // One more truck would pass the target.
    bool fullWithNext() const;
    bool wouldExceedWith(double tons) const;
    bool openEnded() const { return PlanRules::isOpen(period); }

    QString label() const;
    std::optional<QString> detail() const;
    // The figure in the other unit, through the default tons per truck.
    QString equivalent() const;

    bool operator==(const PlanProgress&) const = default;
};

}  // namespace tarvesk
