#pragma once

#include "base/core/trucks/plan_progress.h"

#include <QString>

namespace tarvesk {

// The text of a plan period on screens and in exported statements: the range of a monthly or contract
// period; for a batch, its start and whether it is still open or when it filled.
QString planPeriodText(const PlanProgress& progress);

}  // namespace tarvesk
