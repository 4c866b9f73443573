#pragma once

#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_slot.h"
#include "base/core/trucks/status_book.h"
#include "base/core/models/delivery.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// One truck of a plan statement.
struct StatementLine {
    Delivery truck;
    int number = 0;               // 1-based place in the period, in truck order
    bool loaded = false;          // in a final status
    double tons = 0;              // the weight, or the default tons when it has none
    bool estimated = false;       // no recorded weight
    std::optional<double> price;  // per ton: the truck's own, else the plan's

    bool operator==(const StatementLine&) const = default;
};

// Every truck that counts against one plan period, with the sums of the loaded ones.
class PlanStatement {
public:
    // Callers that must not show prices pass no plan price and no truck prices.
    static PlanStatement of(const PlanLedger& ledger, const PlanSlot& slot, const StatusBook& book,
                            std::optional<double> planPrice, const QHash<QString, double>& truckPrices);

    const PlanProgress& progress() const { return progress_; }
    const QList<StatementLine>& lines() const { return lines_; }
    const std::optional<double>& planPrice() const { return planPrice_; }
    double defaultTons() const { return defaultTons_; }

    QList<StatementLine> loaded() const;
    int pending() const;
    double loadedTons() const;
    // Loaded lines without a price add nothing.
    double loadedValue() const;
    int unpriced() const;
    int estimated() const;

private:
    PlanProgress progress_;
    QList<StatementLine> lines_;
    std::optional<double> planPrice_;
    double defaultTons_ = 0;
};

}  // namespace tarvesk
