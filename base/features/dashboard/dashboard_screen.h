#pragma once

#include "base/core/state/provider_scope.h"
#include "base/data/sync/sync_info.h"
#include "base/providers/modules/app_module.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tarvesk {

class AppBar;
class FlowLayout;
class SegmentedControl;

// The manager's page about the plant: a line on how fresh the local data is, the range chooser and the
// cards the user's access set allows, two side by side on a wide window. The app bar offers the
// management report and a refresh of the statistics.
class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    // The shell's common entries for the end of the app bar, made under the bar.
    using BarActions = std::function<QList<QWidget*>(QWidget* bar)>;

    DashboardScreen(ProviderContainer& container, BarActions barActions, QWidget* parent = nullptr);

    // The cards in their order: the dashboard's own and the modules' sections.
    QList<QWidget*> cards() const;
    // The width each card gets for the width the cards have.
    static int cardWidth(int available, bool wide);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildCards();
    void placeCards();
    void showAsOf(const std::optional<SyncInfo>& info);
    void openTab(const QString& tabId);

    ProviderScope scope_;
    BarActions barActions_;
    AppBar* bar_;
    QWidget* reportAction_ = nullptr;
    QWidget* asOf_;
    SegmentedControl* ranges_;
    QWidget* cardsBox_;
    FlowLayout* flow_;
    QSet<QString> access_;
    QList<AppModule> modules_;
    bool ready_ = false;
};

}  // namespace tarvesk
