#pragma once

#include "base/core/models/client.h"
#include "base/core/models/delivery.h"
#include "base/core/models/truck_import.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/truck_week.h"
#include "base/features/trucks/week_views.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tarvesk {

class ExportMenuButton;
class FlowLayout;

// The trucks tab: one week of trucks by client and day, a tap moves a truck to its next status (with
// undo), a long press or right click opens its details; trucks and clients are added, the previous
// week copied. Every write goes through the trucks state, which reloads the week before it returns.
class TruckMatrixScreen : public QWidget {
public:
    explicit TruckMatrixScreen(QWidget* parent);

    // The import flow (file, vocabulary, reading, preview, import); offered by the export menu.
    QCoro::Task<void> importTable();
    // How long the older data may take to come in before an import gives up.
    static constexpr std::chrono::seconds kOlderDataWait{120};
    static QString olderDataFailedText();
    // The base name of the week's exported files: "جدول_التوريد_" and the ISO day the week starts.
    static QString exportName(const TruckWeek& week);
    // The week shown when the screen was last drawn (what the exports take), if any.
    const std::optional<TruckWeek>& shownWeek() const { return week_; }

    WeekTable* table() const { return table_; }
    ExportMenuButton* exportMenu() const { return exportMenu_; }
    DayCards* dayCards() const { return cards_; }
    // None, "late", or a status id.
    const std::optional<QString>& filter() const { return filter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Before an import with rows dated before the days this device holds: asks to switch the older data
    // on and waits until it is in. Yes when the import may go on.
    QCoro::Task<bool> olderDataReady(TruckImport import);
    void showWeek(const AsyncValue<TruckWeek>& week);
    void refreshView();
    void refreshSummary(const TruckWeek& week);
    void refreshNavigator(const TruckWeek& week);
    void refreshExportMenu();
    void placeFab();
    void setFilter(const std::optional<QString>& filter);
    TruckFilter filterFor(const TruckWeek& week) const;
    bool isWide() const;
    bool canManage() const;
    // The week taps act on: none while nothing is loaded or while it reloads.
    std::optional<TruckWeek> actionableWeek() const;

    void snack(const QString& text);
    QCoro::Task<void> advance(Delivery truck);
    QCoro::Task<void> advanceOnce(Delivery truck);
    QCoro::Task<void> details(Delivery truck);
    QCoro::Task<void> add(Client client, QDate day);
    QCoro::Task<void> addOnce(Client client, QDate day);
    QCoro::Task<void> addOnDay(QDate day);
    QCoro::Task<std::optional<QString>> addClient();
    QCoro::Task<void> copyPrevious();
    QCoro::Task<void> openCell(Client client, QDate day);
    QCoro::Task<void> pickWeek();

    ProviderScope scope_;
    WeekActions actions_;
    std::optional<QString> filter_;
    QSet<QString> advancing_;  // truck ids
    QSet<QString> adding_;     // client id + day
    std::optional<TruckWeek> week_;
    bool reloading_ = false;

    QWidget* navigator_;
    QToolButton* rangeButton_;
    QPushButton* thisWeek_;
    QWidget* summary_;
    FlowLayout* summaryFlow_;
    QProgressBar* progress_;
    QLabel* hint_;
    QStackedWidget* body_;
    QLabel* errorText_;
    QWidget* errorView_;
    QWidget* loading_;
    WeekTable* table_;
    DayCards* cards_;
    QWidget* noClients_;
    QLabel* noClientsText_;
    QPushButton* noClientsButton_;
    QPushButton* fab_;
    QWidget* moreMenuButton_;
    ExportMenuButton* exportMenu_;
};

}  // namespace tarvesk
