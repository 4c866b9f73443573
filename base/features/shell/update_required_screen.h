#pragma once

#include "base/core/state/provider_scope.h"

#include <qcoro/qcorotask.h>
#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;

namespace tarvesk {

class ProviderContainer;

// Shown instead of the tabs while the running version is below the plant's minimum: what to do, and
// "check again", which lets replication run for a while so that a changed minimum can arrive.
class UpdateRequiredScreen : public QWidget {
    Q_OBJECT

public:
    // checkWait: how long replication runs for one check.
    explicit UpdateRequiredScreen(ProviderContainer& container, QWidget* parent = nullptr,
                                  std::chrono::milliseconds checkWait = std::chrono::seconds(8));

    // Connects replication, waits, and disconnects again unless the screen went away meanwhile (the
    // update is no longer required and replication stays connected).
    QCoro::Task<void> checkAgain();

    bool isChecking() const { return checking_; }
    QString text() const;

private:
    void refreshText();
    void setChecking(bool checking);

    std::chrono::milliseconds checkWait_;
    bool checking_ = false;
    QString version_;
    QString minimum_;
    QLabel* text_;
    QPushButton* button_;
    class Spinner;
    Spinner* spinner_;
    ProviderScope scope_;
};

}  // namespace tarvesk
