#pragma once

#include "base/core/models/client.h"
#include "base/core/models/delivery.h"
#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/status_book.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <set>

namespace tarvesk {

// One day of a client's statement: the loaded trucks of that day.
struct AccountDay {
    QDate date{};
    int trucks = 0;
    double tons = 0;   // recorded weight, else the usual truck load
    double value = 0;  // the debit: tons x price over the priced trucks
    int unpriced = 0;
    int estimated = 0;  // no recorded weight
    QStringList plans{};  // each label once, in the order the day's trucks brought them
    std::set<double> prices{};
    double balance = 0;  // the running sum of value up to this day

    bool operator==(const AccountDay&) const = default;
};

// The totals of one plan label in an account.
struct PlanTotal {
    QString label{};
    int trucks = 0;
    double tons = 0;
    double value = 0;
    int unpriced = 0;

    bool operator==(const PlanTotal&) const = default;
};

// What one client owes for the trucks loaded for it over a range of days. Only debits: the balance is
// their running sum.
class ClientAccount {
public:
    // deliveries: those loaded for the range; ledger: built over them; truckPrices: of the trucks of the
    // range.
    static ClientAccount build(const Client& client, const QList<Delivery>& deliveries, const PlanLedger& ledger,
                               const QHash<QString, double>& planPrices, const DayRange& range,
                               const StatusBook& statuses, const QHash<QString, double>& truckPrices);

    const Client& client() const { return client_; }
    const DayRange& range() const { return range_; }
    // Earliest first.
    const QList<AccountDay>& days() const { return days_; }
    // In the order their labels first occur among the days.
    const QList<PlanTotal>& plans() const { return plans_; }

    int trucks() const;
    double tons() const;
    double value() const;
    int unpriced() const;
    int estimated() const;

    bool operator==(const ClientAccount&) const = default;

private:
    Client client_;
    DayRange range_;
    QList<AccountDay> days_;
    QList<PlanTotal> plans_;
};

}  // namespace tarvesk
