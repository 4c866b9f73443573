#pragma once

#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/subscription.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>
#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarvesk {

class CookerCard;
class ProviderContainer;

// The operations tab: the plant's cookers as machine cards, how many run, the flagged sessions for
// reviewers, and the way to the conflicts review and the alarm set-up. While it exists the alerts of
// the running sessions are planned. After the first start on this user's database it offers once to
// allow notifications.
class StopwatchScreen : public QWidget {
    Q_OBJECT

public:
    // The shell's common entries for the end of the app bar, made under the bar.
    using BarActions = std::function<QList<QWidget*>(QWidget* bar)>;

    StopwatchScreen(ProviderContainer& container, BarActions barActions, QWidget* parent = nullptr);

    QList<CookerCard*> cards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildCards();
    void layOutCards();
    void open(QWidget* page);
    QCoro::Task<void> offerNotifications();

    ProviderScope scope_;
    Subscription alerts_;
    QSet<QString> access_;
    AsyncValue<QList<CookSession>> running_;
    QList<Machine> machines_;
    bool machinesLoaded_ = false;
    int flagged_ = 0;
    bool wide_ = false;
    QList<QString> shownMachines_;  // the ids the cards were built for, in order

    QToolButton* review_ = nullptr;
    QLabel* reviewBadge_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* stripText_ = nullptr;
    QLabel* heading_ = nullptr;
    QWidget* machinesArea_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QList<CookerCard*> cards_;
};

}  // namespace tarvesk
