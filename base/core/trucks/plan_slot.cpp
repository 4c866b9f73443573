/*
 * Copies out and compares the trucks of one plan period. A slot stores positions in a ledger-wide
 * list, so both methods resolve positions to trucks first.
 */
#include "base/core/trucks/plan_slot.h"

namespace tarvesk {

QList<Delivery> PlanSlot::trucks() const {
    QList<Delivery> result;
    result.reserve(members_.size());
    for (const qsizetype index : members_) result.append(loaded_[index]);
    return result;
}

bool PlanSlot::operator==(const PlanSlot& other) const {
    if (key_ != other.key_ || plan_ != other.plan_ || period_ != other.period_ || count_ != other.count_ ||
        fullAt_ != other.fullAt_ || members_.size() != other.members_.size()) {
        return false;
    }
    // Trucks are compared, not positions, which may differ between ledgers holding the same
    // trucks. The size check above keeps both lookups in range.
    for (qsizetype i = 0; i < members_.size(); ++i) {
        if (truckAt(i) != other.truckAt(i)) return false;
    }
    return true;
}

}  // namespace tarvesk
