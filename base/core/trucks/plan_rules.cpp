/*
 * Works out which days a client plan covers, which plan a truck's day falls under, and how wide a
 * span of trucks must be loaded. Everything rests on period, which maps a plan and a day to the
 * covering period or to none; planFor and the load functions call it for each candidate plan. An
 * open batch is marked by a far-future end date instead of a flag, so plain date comparisons keep
 * working, but code that needs a real end has to ask isOpen first.
 */
#include "base/core/trucks/plan_rules.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"

namespace tarvesk {

namespace {

// Stands in for the end of an open period, whose sentinel date would stretch the load across
// millennia.
constexpr int kOpenLoadDays = 120;

QDate monthStart(const QDate& day) { return QDate(day.year(), day.month(), 1); }
QDate monthEnd(const QDate& day) { return QDate(day.year(), day.month(), day.daysInMonth()); }

// The calendar month of the day, its parts read once: the ledger asks this for every plan period.
Period monthOf(const QDate& day) {
    // An invalid date has month 0, which would index the table below at -1. This path returns a
    // period of invalid dates instead.
    if (!day.isValid()) return Period{monthStart(day), monthEnd(day)};
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = month == 2 && QDate::isLeapYear(year) ? 29 : lengths[month - 1];
    // For 17 February 2024: back 16 days to the 1st, then forward 28 to the 29th.
    const QDate first = day.addDays(1 - dayOfMonth);
    return Period{first, first.addDays(length - 1)};
}

}  // namespace

QDate PlanRules::openEnd() { return QDate(9999, 12, 31); }

bool PlanRules::isOpen(const Period& period) { return !(period.end < openEnd()); }

std::optional<Period> PlanRules::period(const ClientPlan& plan, const QDate& day) {
    const QDate& start = plan.startDate;
    if (day < start) return std::nullopt;
    switch (plan.periodType) {
    case PlanPeriod::batch: return Period{start, openEnd()};
    case PlanPeriod::contract: {
        // A contract without an end date covers its start day only.
        const QDate end = plan.endDate.value_or(start);
        if (day > end) return std::nullopt;
        return Period{start, end};
    }
    case PlanPeriod::monthly: {
        // Without an end date and without renewal a monthly plan runs for its first month only.
        std::optional<QDate> limit = plan.endDate;
        if (!limit && !plan.autoRenew) limit = monthEnd(start);
        if (limit && day > *limit) return std::nullopt;
        Period result = monthOf(day);
        // The calendar month is clipped to the plan at both ends: a plan from 10 March to 20 April
        // has the periods 10 to 31 March and 1 to 20 April.
        if (limit && result.end > *limit) result.end = *limit;
        if (result.start < start) result.start = start;
        return result;
    }
    }
    return std::nullopt;
}

QString PlanRules::shortName(const ClientPlan& plan, const Period& period) {
    const QString dash = QStringLiteral(u"–");
    if (plan.periodType == PlanPeriod::batch) {
        if (isOpen(period)) return QStringLiteral(u"دفعة من ") + Fmt::dayMonth(plan.startDate);
        return QStringLiteral(u"دفعة ") + Fmt::dayMonth(plan.startDate) + dash + Fmt::dayMonth(period.end);
    }
    // Only a monthly plan without an end date is named from the period's own start; other plans
    // are named from the plan's start date.
    const bool fromPeriod = plan.periodType == PlanPeriod::monthly && !plan.endDate;
    const QDate& first = fromPeriod ? period.start : plan.startDate;
    return QStringLiteral(u"خطة ") + Fmt::dayMonth(first) + dash + Fmt::dayMonth(period.end);
}

std::optional<BookedPlan> PlanRules::planFor(const QString& clientId, const QDate& day,
                                             const QList<ClientPlan>& plans) {
    std::optional<BookedPlan> held;
    for (const ClientPlan& plan : plans) {
        if (plan.clientId != clientId) continue;
        // A plan that cannot win is dropped before its period is computed. The comparison is
        // strict, so a tie leaves the earlier entry in place.
        if (held && !(plan.startDate > held->plan.startDate)) continue;
        if (std::optional<Period> covering = period(plan, day)) held = BookedPlan{plan, *covering};
    }
    return held;
}

int PlanRules::compareTrucks(const Delivery& a, const Delivery& b) {
    if (a.scheduledDate != b.scheduledDate) return a.scheduledDate < b.scheduledDate ? -1 : 1;
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
    // Only the sign of the result has meaning: the branches above return -1 or 1, while this may
    // return other magnitudes.
    return QString::compare(a.id, b.id, Qt::CaseSensitive);
}

DayRange PlanRules::loadRange(const QList<ClientPlan>& plans, const QDate& from, const QDate& to) {
    // Periods are taken at `to` itself, so that one open-ended plan does not push the next plan's
    // period, and the load, further out.
    QDate last = to;
    for (const ClientPlan& plan : plans) {
        const std::optional<Period> current = period(plan, to);
        if (!current) continue;
        const QDate candidate = isOpen(*current) ? DateUtilsX::addDays(to, kOpenLoadDays) : current->end;
        if (candidate > last) last = candidate;
    }
    return DayRange{loadFrom(plans, from, to), last};
}

QDate PlanRules::loadFrom(const QList<ClientPlan>& plans, const QDate& from, const QDate& to) {
    QDate first = from;
    // Moving back into one plan's period can land inside an earlier period of another plan.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ClientPlan& plan : plans) {
            if (plan.startDate > to) continue;
            const QDate at = plan.startDate > first ? plan.startDate : first;
            const std::optional<Period> covering = period(plan, at);
            if (covering && covering->start < first) {
                first = covering->start;
                changed = true;
            }
        }
    }
    return first;
}

}  // namespace tarvesk
