#pragma once

#include "base/core/state/provider.h"

#include <QDate>

namespace tarvesk {

namespace detail {
QDate buildProductionToday(Ref& ref);
}

// Today's production day on the server clock with the plant's day-start hour. It moves on by itself
// when the next production day starts, so a desktop left running overnight shows the new day.
inline const auto productionTodayProvider = Provider<QDate>("productionToday", &detail::buildProductionToday);

}  // namespace tarvesk
