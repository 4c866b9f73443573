#pragma once

#include "base/core/trucks/plan_ledger.h"
#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/status_book.h"
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarvesk {

// (client id, ISO day text): one cell of the week's table.
using TruckCellKey = std::pair<QString, QString>;

// What a cell of the week shows without its trucks: how many, whether one is late, the weight of the
// loads (cancelled trucks left out; none when no truck is weighed), the statuses of the first six.
struct TruckCellSummary {
    static constexpr qsizetype kShownStatuses = 6;
    qsizetype count = 0;
    bool late = false;
    std::optional<double> tons;
    QStringList statuses;
    bool operator==(const TruckCellSummary&) const = default;
};

// One week of trucks laid out for the weekly screen, with the plan figures of every client shown.
// The ledger spans every loaded truck, not only the week's, so numbers and figures count whole periods.
class TruckWeek {
public:
    TruckWeek() = default;

    // `trucks` are the loaded trucks (PlanRules::loadRange), `plans` every live plan, `today` the
    // production day.
    static TruckWeek build(const QList<Client>& clients, const QList<Delivery>& trucks, const QList<ClientPlan>& plans,
                           const StatusBook& statusBook, const QDate& today, const QDate& weekStart,
                           double defaultTons);

    const QDate& weekStart() const { return weekStart_; }
    const QList<QDate>& days() const { return days_; }
    QDate weekEnd() const { return days_.isEmpty() ? weekStart_ : days_.last(); }
    // Active clients and inactive ones with trucks this week, by sort order then Arabic name.
    const QList<Client>& clients() const { return clients_; }
    const StatusBook& statusBook() const { return statusBook_; }
    // The trucks dated inside the week, in truck order.
    const QList<Delivery>& trucks() const { return trucks_; }
    const QDate& today() const { return today_; }
    const PlanLedger& ledger() const { return ledger_; }

    QList<Delivery> cell(const QString& clientId, const QDate& day) const;
    // How many trucks that cell holds, without copying them.
    qsizetype cellCount(const QString& clientId, const QDate& day) const;
    // The cell's figures, worked out with the week.
    TruckCellSummary cellSummary(const QString& clientId, const QDate& day) const;
    TruckCellSummary summarize(const QList<Delivery>& trucks) const;
    qsizetype dayCount(const QDate& day) const;
    QList<Delivery> onDay(const QDate& day) const;
    // The figures of the period a new truck of that client on that day would join.
    std::optional<PlanProgress> planOn(const QString& clientId, const QDate& day) const;
    // The figures of every period the cell's trucks count against (or that a new truck would join).
    QList<PlanProgress> plansOn(const QString& clientId, const QDate& day) const;
    std::optional<ClientPlan> planOf(const Delivery& truck) const;
    // The figures of the client's heading period, and of its other periods touched by the week.
    std::optional<PlanProgress> progress(const QString& clientId) const;
    QList<PlanProgress> otherPlans(const QString& clientId) const;
    std::optional<int> number(const Delivery& truck) const;
    QList<Delivery> late() const;
    qsizetype lateCount() const { return lateCount_; }
    bool isLate(const Delivery& truck) const;
    int countWithStatus(const QString& statusId) const;
    // Only clients shown are found.
    std::optional<Client> client(const QString& id) const;
    // Moving the truck into a final status of a tons plan needs its weight first.
    bool confirmsWeight(const QString& newStatusId, const Delivery& truck) const;
    bool containsDay(const QDate& day) const { return weekStart_ <= day && day <= weekEnd(); }
    bool containsDay(const QDateTime& at) const { return containsDay(at.date()); }

private:
    QDate weekStart_;
    QList<QDate> days_;
    QList<Client> clients_;
    StatusBook statusBook_;
    QList<Delivery> trucks_;
    QDate today_;
    PlanLedger ledger_;
    QHash<QString, PlanProgress> progress_;
    QHash<QString, QList<PlanProgress>> otherPlans_;
    // Client id -> its row of cells, seven in all, each the places in trucks_ of its trucks.
    QHash<QString, qsizetype> cellRows_;
    QList<QList<qsizetype>> cells_;
    QList<TruckCellSummary> summaries_;  // as cells_
    QHash<QString, int> statusCounts_;
    qsizetype lateCount_ = 0;

    void addToSummary(TruckCellSummary& summary, const Delivery& truck) const;

    // The places of that cell's trucks; none for a day outside the week or a client without trucks.
    const QList<qsizetype>* placesIn(const QString& clientId, const QDate& day) const;
};

}  // namespace tarvesk
