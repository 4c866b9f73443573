/*
 * Words a plan period for display. A batch gets its start plus either an open-until-complete
 * phrase or its closing day, because an open batch ends on a sentinel date that must not be
 * printed.
 */
#include "base/core/trucks/plan_period_text.h"

#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/fmt.h"

namespace tarvesk {

QString planPeriodText(const PlanProgress& progress) {
    if (progress.plan.periodType != PlanPeriod::batch) return Fmt::range(progress.period.start, progress.period.end);
    return QStringLiteral(u"دفعة من ") + Fmt::date(progress.plan.startDate) + QStringLiteral(" · ") +
           (PlanRules::isOpen(progress.period) ? QStringLiteral(u"مفتوحة حتى اكتمال المستهدف")
                                               : QStringLiteral(u"تكتمل ") + Fmt::date(progress.period.end));
}

}  // namespace tarvesk
