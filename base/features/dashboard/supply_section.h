#pragma once

#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/status_book.h"
#include "base/features/dashboard/card_value.h"
#include "base/features/dashboard/today_section.h"
#include "base/features/widgets/keyed_widgets.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;

namespace tarvesk {

class DashboardFigure;
class DayBars;
class PaceBar;
class StatusChips;

// What one truck line shows, beside the statuses.
struct TruckLineValue {
    Delivery truck;
    bool late = false;
    std::optional<QString> clientName;  // none where the line sits under its client

    bool operator==(const TruckLineValue&) const = default;
};

// One truck: its status icon, day, client, plate, driver and weight, then its status, marked when late.
class SupplyTruckLine : public QWidget {
public:
    explicit SupplyTruckLine(QWidget* parent = nullptr);
    void setTruck(const TruckLineValue& line, const StatusBook& statuses);

private:
    QLabel* icon_;
    ElidedLabel* text_;
    QLabel* status_;
};

// What one client row shows.
struct ClientRowValue {
    QString name;
    ClientSupply supply;
    bool showPrices = false;
    bool expanded = false;
    QList<Delivery> trucks;  // of today and tomorrow, listed when open

    bool operator==(const ClientRowValue&) const = default;
};

// A client's line of the supply card; a tap on its header (or Space or Enter on it) opens or closes its
// details.
class SupplyClientRow : public QWidget {
public:
    SupplyClientRow(std::function<void(const QString& clientId)> onToggle, QWidget* parent = nullptr);
    void setRow(const ClientRowValue& row, const StatusBook& statuses, const std::function<bool(const Delivery&)>& late);

private:
    QLabel* chevron_;
    ElidedLabel* name_;
    QLabel* late_;
    ElidedLabel* summary_;
    QWidget* details_;
    StatusChips* chips_;
    ElidedLabel* plan_;
    ElidedLabel* reserved_;
    ElidedLabel* unvalued_;
    QWidget* trucksBox_;
    KeyedWidgets<SupplyTruckLine> trucks_;
    bool expanded_ = false;
    // What a closed row shows last: a change to one truck leaves the other clients' rows as they are.
    std::optional<ClientRowValue> shown_;
};

// What one plan bar shows.
struct PlanBarValue {
    QString key;  // the plan's id, else its client's
    QString clientName;
    PlanProgress progress;
    QDate today;

    bool operator==(const PlanBarValue&) const = default;
};

// A client plan's progress against its pace.
class SupplyPlanBar : public QWidget {
public:
    explicit SupplyPlanBar(QWidget* parent = nullptr);
    void setPlan(const PlanBarValue& plan);

private:
    ElidedLabel* name_;
    QLabel* figure_;
    PaceBar* bar_;
    QWidget* gap_;
    ElidedLabel* detail_;
};

template <typename Record, typename Row>
class SupplyRows;

// The body of the supply card for the selected range: headline figures, one row per client that opens
// to its trucks of today and tomorrow, and behind a switch the plan bars, the trucks per day and the
// trucks of today and tomorrow. Its parts are updated in place, so the open row and the switch outlive
// a table change and a range change. The three lists make rows only for what the page shows of them.
class SupplySection : public QWidget {
    Q_OBJECT

public:
    SupplySection(ProviderContainer& container, OpenTab openTab, QWidget* parent = nullptr);

    bool showsDetails() const { return showDetails_; }
    std::optional<QString> openClientId() const { return openClientId_; }

private:
    void build();
    QWidget* buildDetails();
    void watchRange(StatsRange range);
    void refresh();
    void refreshFigures(const TruckStats& stats);
    void refreshClients(const TruckStats& stats);
    void refreshDetails(const TruckStats& stats);
    void refreshToggle();
    void toggleDetails();
    void toggleClient(const QString& id);
    ClientRowValue clientRow(const ClientSupply& supply, const TruckStats& stats) const;
    void animateDetails(int from, int to, bool thenHide);
    QString clientName(const QString& id) const;
    bool isLate(const Delivery& truck) const;

    ProviderScope scope_;
    OpenTab openTab_;
    CardValue<TruckStats> stats_;
    Subscription spanWatch_;
    StatsRange range_ = StatsRange::today;
    DayRange span_{};
    QDate today_;
    StatusBook statuses_;
    // The statuses or the day changed since the made rows last showed them.
    bool rowsContextChanged_ = false;
    bool canSeePrices_ = false;
    QHash<QString, QString> clientNames_;
    bool showDetails_ = false;
    std::optional<QString> openClientId_;
    bool ready_ = false;

    QWidget* loading_ = nullptr;
    QWidget* body_ = nullptr;
    std::optional<KeyedWidgets<DashboardFigure>> figures_;
    QLabel* unvaluedNote_ = nullptr;
    QLabel* noClients_ = nullptr;
    SupplyRows<ClientRowValue, SupplyClientRow>* clients_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QWidget* details_ = nullptr;
    QPointer<QPropertyAnimation> animation_;
    QWidget* plansTitle_ = nullptr;
    SupplyRows<PlanBarValue, SupplyPlanBar>* plans_ = nullptr;
    QWidget* barsTitle_ = nullptr;
    DayBars* bars_ = nullptr;
    QLabel* noTodayTomorrow_ = nullptr;
    SupplyRows<TruckLineValue, SupplyTruckLine>* todayTomorrow_ = nullptr;
};

// The weekday labels under the day bars of a short span: one distinct short text per weekday.
QString shortWeekday(const QDate& day);

}  // namespace tarvesk
