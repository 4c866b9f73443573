/*
 * Turns the trucks of one plan period into totals and short Arabic labels. The factory passes each
 * truck that is not cancelled to add, which updates the running totals; the other methods compute
 * from those totals on demand. The plan's unit decides whether done and booked hold trucks or
 * tons, so the plan and default tons must be in place before the first add.
 */
#include "base/core/trucks/plan_progress.h"

#include "base/core/utils/fmt.h"

#include <algorithm>
#include <cmath>

namespace tarvesk {

namespace {

bool isTons(const ClientPlan& plan) { return plan.unit == PlanUnit::tons; }

// Half away from zero.
QString rounded(double value) { return QString::number(static_cast<qint64>(std::round(value))); }

}  // namespace

PlanProgress PlanProgress::of(const ClientPlan& plan, const Period& period, const QList<Delivery>& trucks,
                              const StatusBook& book, double defaultTons) {
    PlanProgress progress{.plan = plan, .period = period, .defaultTons = defaultTons};
    for (const Delivery& truck : trucks) {
        if (!book.isCancelled(truck.statusId)) progress.add(book.isFinal(truck.statusId), truck.weightTons);
    }
    return progress;
}

void PlanProgress::add(bool final, const std::optional<double>& weightTons) {
    const bool tons = isTons(plan);
    trucks += 1;
    // With a default of 10, a final truck of 12 tons, a final unweighed one and a pending one of 8
    // tons give booked 30 and done 12.
    booked += tons ? weightTons.value_or(defaultTons) : 1;
    // An unweighed delivered truck adds its estimate to booked, nothing to done.
    if (final) done += tons ? weightTons.value_or(0) : 1;
}

// A target of zero or less gives 0 rather than a division by zero. The result is not capped, so
// delivering beyond the target goes above 1.
double PlanProgress::share() const { return plan.target > 0 ? done / plan.target : 0; }

bool PlanProgress::exceeded() const { return isTons(plan) ? booked > plan.target : trucks > plan.target; }

double PlanProgress::elapsedShare(const QDate& day) const {
    if (plan.periodType == PlanPeriod::batch) return 0;
    // Calendar days: a day of 23 or 25 hours at a clock change still counts as one.
    const qint64 span = period.start.daysTo(period.end);
    // Both end days count, hence the +1 below: on day 10 of a 30-day period this is 9, giving (9 +
    // 1) / (29 + 1), a third. Days outside the period clamp to 0 or 1.
    const qint64 elapsed = period.start.daysTo(day);
    return std::clamp(double(elapsed + 1) / double(span + 1), 0.0, 1.0);
}

// In tons, reaching the target is enough, since any further weight would pass it. A 10-truck plan
// is full at 10, because 10 + 1 > 10.
bool PlanProgress::fullWithNext() const { return isTons(plan) ? booked >= plan.target : trucks + 1 > plan.target; }

bool PlanProgress::wouldExceedWith(double tons) const { return isTons(plan) && booked + tons > plan.target; }

QString PlanProgress::label() const {
    const QString figure = Fmt::amount(done) + u'/' + Fmt::amount(plan.target);
    return isTons(plan) ? figure + QStringLiteral(u" طن") : figure;
}

std::optional<QString> PlanProgress::detail() const {
    // Floored at zero so that an overbooked plan shows nothing left; remaining() goes negative
    // instead.
    const double rest = std::max(plan.target - booked, 0.0);
    if (isTons(plan)) {
        return QStringLiteral(u"مسجّل ") + Fmt::amount(booked) + QStringLiteral(u" · باقي ") + Fmt::amount(rest);
    }
    // When every booked truck is final, the booked count would only repeat the done figure in
    // label().
    if (!(trucks > done)) return std::nullopt;
    return QStringLiteral(u"مسجّل ") + QString::number(trucks) + QStringLiteral(u" · باقي ") + Fmt::amount(rest);
}

QString PlanProgress::equivalent() const {
    if (!isTons(plan)) {
        return QStringLiteral(u"≈ ") + Fmt::amount(plan.target * defaultTons) + QStringLiteral(u" طن");
    }
    // At 25 default tons, 60 booked of 100 gives 2.4 and 4, shown as 2 of 4 trucks.
    return QStringLiteral(u"≈ ") + rounded(booked / defaultTons) + QStringLiteral(u" من ") +
           rounded(plan.target / defaultTons) + QStringLiteral(u" عربية");
}

}  // namespace tarvesk
