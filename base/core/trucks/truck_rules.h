#pragma once

#include "base/core/trucks/status_book.h"
#include "base/core/models/delivery.h"

#include <QDate>

namespace tarvesk {

namespace TruckRules {

// An open truck scheduled before the given day; a truck of that day itself is not late.
bool isLate(const Delivery& truck, const StatusBook& book, const QDate& day);

// The first day of the week that holds the date; weekStartDay is Monday 1 .. Sunday 7.
QDate weekStart(const QDate& date, int weekStartDay);

}  // namespace TruckRules

}  // namespace tarvesk
