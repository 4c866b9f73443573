/*
 * Date arithmetic behind lateness and week boundaries, free of stored state.
 */
#include "base/core/trucks/truck_rules.h"

#include "base/core/utils/date_utils_x.h"

namespace tarvesk {

bool TruckRules::isLate(const Delivery& truck, const StatusBook& book, const QDate& day) {
    return truck.scheduledDate < day && book.isOpen(truck.statusId);
}

QDate TruckRules::weekStart(const QDate& date, int weekStartDay) {
    // The added 7 keeps the remainder non-negative: Monday (1) with weeks from Saturday (6) gives
    // -5, then 2 days back.
    const int back = ((date.dayOfWeek() - weekStartDay) % 7 + 7) % 7;
    return DateUtilsX::addDays(date, -back);
}

}  // namespace tarvesk
