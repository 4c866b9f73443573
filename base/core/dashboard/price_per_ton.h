#pragma once

#include "base/core/models/delivery.h"
#include "base/core/trucks/plan_ledger.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tarvesk {

// The truck's own price, else the price of the plan whose ledger slot holds it; none when neither.
std::optional<double> pricePerTon(const Delivery& truck, const PlanLedger& ledger,
                                  const QHash<QString, double>& planPrices, const QHash<QString, double>& truckPrices);

}  // namespace tarvesk
