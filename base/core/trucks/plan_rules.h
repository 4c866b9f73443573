#pragma once

#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// One period of a client plan: two calendar days, both included. Open-ended when it ends on
// PlanRules::openEnd().
struct Period {
    QDate start;
    QDate end;

    bool contains(const QDate& day) const { return start <= day && day <= end; }
    bool operator==(const Period&) const = default;
};

// The plan a truck is booked against, with the period of that plan that covers the truck's day.
struct BookedPlan {
    ClientPlan plan;
    Period period;
};

// The days of trucks to load: from first to last, both included.
struct DayRange {
    QDate first;
    QDate last;

    bool operator==(const DayRange&) const = default;
};

namespace PlanRules {

// 9999-12-31.
QDate openEnd();

// The period of the plan that covers the day, or none (before the start, after the end or limit).
std::optional<Period> period(const ClientPlan& plan, const QDate& day);
bool isOpen(const Period& period);
// The short Arabic name of a period, dates as day/month.
QString shortName(const ClientPlan& plan, const Period& period);

// The covering plan of that client with the latest start date; of equal starts the first listed.
std::optional<BookedPlan> planFor(const QString& clientId, const QDate& day, const QList<ClientPlan>& plans);

// The truck order: day, then createdAt, then id by UTF-16 code units.
int compareTrucks(const Delivery& a, const Delivery& b);
inline bool truckBefore(const Delivery& a, const Delivery& b) { return compareTrucks(a, b) < 0; }

// The trucks to load so that every plan period touching [from, to] is counted whole: back to the
// start of every period that covers the first day (repeatedly), on to the end of every period
// current at `to`, or 120 days beyond `to` for an open-ended one.
DayRange loadRange(const QList<ClientPlan>& plans, const QDate& from, const QDate& to);
QDate loadFrom(const QList<ClientPlan>& plans, const QDate& from, const QDate& to);

}  // namespace PlanRules

}  // namespace tarvesk
