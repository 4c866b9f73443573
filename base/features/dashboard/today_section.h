/*
 * Declares the today card's body and the machine tile it is made of. TodaySection owns the data
 * for conflicts and trucks, while each CookerTile follows its own machine. In both, provider
 * callbacks fill the stored values and a refresh method reads them, with ready_ keeping refreshes
 * out until the constructor is done.
 */
#pragma once

#include "base/core/dashboard/truck_stats.h"
#include "base/core/models/client.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/sessions/target_book.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/status_book.h"
#include "base/features/widgets/keyed_widgets.h"
#include "base/features/widgets/live_now.h"
#include "base/features/widgets/user_names.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvesk {

class ElidedLabel;
class ProgressRing;
class StatusChips;
class Tappable;

using OpenTab = std::function<void(const QString& tabId)>;

// One machine on the today card: what it is doing now, its ring advancing every second.
class CookerTile : public QFrame {
    Q_OBJECT

public:
    CookerTile(ProviderContainer& container, Machine machine, std::function<void()> onTap, QWidget* parent = nullptr);

    const Machine& machine() const { return machine_; }
    // The full texts of the lines now shown, top to bottom.
    QStringList stateLines() const;
    bool isOverdue() const { return overdue_; }
    ProgressRing* ring() const { return ring_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Machine machine_;
    ProviderScope scope_;
    UserNames names_;
    // Optional because it is created in the constructor's body, after the widgets its callback
    // refreshes.
    std::optional<LiveNow> now_;
    std::optional<CookSession> session_;
    TargetBook targets_;
    int boilingAlert_ = 0;
    int pressurizingAlert_ = 0;
    bool ready_ = false;
    bool overdue_ = false;
    ProgressRing* ring_;
    QList<ElidedLabel*> lines_;
    Tappable* tap_;
};

// The body of the today card: the machine tiles, the chip of sessions waiting for review and today's
// trucks by status with the late ones. Always today, whatever range the dashboard shows.
class TodaySection : public QWidget {
    Q_OBJECT

public:
    // Which parts to build. The choice is fixed at construction; the pointers of a part left out
    // stay null.
    struct Shown {
        bool machines = false;
        bool trucks = false;
        bool conflicts = false;
    };
    // openTab must hold a function, as taps call it without a test.
    TodaySection(ProviderContainer& container, Shown shown, OpenTab openTab, QWidget* parent = nullptr);

private:
    void buildTrucks(QVBoxLayout* column);
    void showMachines(const QList<Machine>& machines);
    void refreshConflicts();
    void refreshTrucks();

    ProviderScope scope_;
    Shown shown_;
    OpenTab openTab_;
    QWidget* machines_ = nullptr;
    // Id and label of the machines last shown, in order, to detect a real change.
    QStringList machineIds_;
    QWidget* conflicts_ = nullptr;
    QPushButton* conflictsChip_ = nullptr;
    QWidget* trucks_ = nullptr;
    QWidget* trucksLoading_ = nullptr;
    QLabel* noTrucks_ = nullptr;
    StatusChips* chips_ = nullptr;
    QWidget* late_ = nullptr;
    QLabel* lateHeading_ = nullptr;
    // Empty until buildTrucks() has made the column it manages.
    std::optional<KeyedWidgets<ElidedLabel>> lateLines_;
    QLabel* lateMore_ = nullptr;
    int flagged_ = 0;
    // Unset until the first figures arrive, which is what shows the loading widget.
    std::optional<TruckStats> stats_;
    StatusBook statuses_;
    QHash<QString, QString> clientNames_;
    bool ready_ = false;
};

}  // namespace tarvesk
