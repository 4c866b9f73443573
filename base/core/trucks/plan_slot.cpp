#include "base/core/trucks/plan_slot.h"

namespace tarvesk {

void PlanSlot::add(const Delivery& truck, double defaultTons) {
    trucks_.append(truck);
    count_ += plan_.unit == PlanUnit::tons ? truck.weightTons.value_or(defaultTons) : 1;
    if (!fullAt_ && count_ >= plan_.target) {
        fullAt_ = truck.scheduledDate;
        // A batch ends on the day it fills.
        if (plan_.periodType == PlanPeriod::batch) period_.end = truck.scheduledDate;
    }
}

}  // namespace tarvesk
