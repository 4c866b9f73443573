/*
 * Tries the more specific price first and answers none, not 0, when no price is known.
 */
#include "base/core/dashboard/price_per_ton.h"

namespace tarvesk {

std::optional<double> pricePerTon(const Delivery& truck, const PlanLedger& ledger,
                                  const QHash<QString, double>& planPrices, const QHash<QString, double>& truckPrices) {
    if (const auto own = truckPrices.constFind(truck.id); own != truckPrices.cend()) return *own;
    const std::optional<PlanSlot> slot = ledger.slotOf(truck);
    // Both the slot and its plan's id can be absent, and without an id there is no key to look up.
    if (!slot || !slot->plan().id) return std::nullopt;
    if (const auto plan = planPrices.constFind(*slot->plan().id); plan != planPrices.cend()) return *plan;
    return std::nullopt;
}

}  // namespace tarvesk
