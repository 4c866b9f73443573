#pragma once

#include "base/core/modules/app_tab.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/subscription.h"
#include "base/providers/modules/app_module.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace tarvesk {

class ProviderContainer;
class ShellNavigation;

// The tabbed frame of a session: the tabs the access set allows (core tabs, then the modules' tabs),
// a navigation rail on wide windows or a bottom bar on narrow ones, count badges on the trucks and
// operations tabs, and switching on tab requests from other screens.
class AppShell : public QWidget {
    Q_OBJECT

public:
    explicit AppShell(ProviderContainer& container, QWidget* parent = nullptr);
    ~AppShell() override;

    // The ids of the tabs shown, in order.
    QStringList tabIds() const;
    int currentIndex() const { return index_; }
    // The rail (wide) or the bottom bar (narrow) in use; none with fewer than two tabs.
    ShellNavigation* navigation() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void select(int index);
    void applyWidth();
    void refreshBadges();
    int alertsFor(const QString& tabId) const;

    ProviderScope scope_;
    QSet<QString> access_;
    QList<AppModule> modules_;
    QList<AppTab> tabs_;
    bool ready_ = false;
    int index_ = 0;
    int lateTrucks_ = 0;
    int flaggedSessions_ = 0;

    QWidget* body_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ShellNavigation* rail_ = nullptr;
    QWidget* divider_ = nullptr;
    ShellNavigation* bar_ = nullptr;
    QPointer<QWidget> watchedWindow_;

    Subscription tabRequests_;
    Subscription lateTrucksWatch_;
    Subscription flaggedWatch_;
};

}  // namespace tarvesk
