#pragma once

#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/status_book.h"
#include "base/features/dashboard/today_section.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarvesk {

// The body of the supply card for the selected range: headline figures, one row per client that opens
// to its trucks of today and tomorrow, and behind a switch the plan bars, the trucks per day and the
// trucks of today and tomorrow. The open row and the switch outlive a range change.
class SupplySection : public QWidget {
    Q_OBJECT

public:
    SupplySection(ProviderContainer& container, OpenTab openTab, QWidget* parent = nullptr);

    bool showsDetails() const { return showDetails_; }
    std::optional<QString> openClientId() const { return openClientId_; }

private:
    void watchRange(StatsRange range);
    void rebuild();
    void addFigures(QVBoxLayout* column, const TruckStats& stats);
    void addClientRow(QVBoxLayout* column, const TruckStats& stats, const ClientSupply& supply);
    // The details part, put under the column; yields it.
    QWidget* addDetails(QVBoxLayout* column, const TruckStats& stats);
    void toggleDetails();
    void animateDetails(int from, int to, bool thenRebuild);
    QWidget* truckLine(const Delivery& truck, bool withClient, QWidget* parent) const;
    QString clientName(const QString& id) const;
    bool isLate(const Delivery& truck) const;

    ProviderScope scope_;
    OpenTab openTab_;
    QVBoxLayout* column_;
    Subscription statsWatch_;
    Subscription spanWatch_;
    StatsRange range_ = StatsRange::today;
    std::optional<TruckStats> stats_;
    DayRange span_{};
    QDate today_;
    StatusBook statuses_;
    bool canSeePrices_ = false;
    QHash<QString, QString> clientNames_;
    bool showDetails_ = false;
    std::optional<QString> openClientId_;
    QPointer<QWidget> details_;
    bool ready_ = false;
};

// The weekday labels under the day bars of a short span: one distinct short text per weekday.
QString shortWeekday(const QDate& day);

}  // namespace tarvesk
