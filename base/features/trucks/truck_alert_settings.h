#pragma once

#include "base/core/state/provider_scope.h"
#include "base/providers/trucks/truck_alerts_service.h"

#include <qcoro/qcorotask.h>
#include <QDialog>

class QProgressBar;
class QWidget;

namespace tarvesk {

class SwitchRow;

// The three truck alert switches of this device; each change saves the prefs at once.
class TruckAlertSettingsDialog : public QDialog {
public:
    TruckAlertSettingsDialog(ProviderContainer& container, QWidget* parent);

private:
    void show(const AsyncValue<TruckAlertPrefs>& prefs);
    // The prefs as shown, with the switch just flipped.
    TruckAlertPrefs shownPrefs() const;
    void save();

    ProviderScope scope_;
    QProgressBar* loading_;
    QWidget* switches_;
    SwitchRow* morning_;
    SwitchRow* plans_;
    SwitchRow* statusChanges_;
};

// Opens the dialog over the context's window; returns when it is closed.
QCoro::Task<void> showTruckAlertSettings(QWidget* context, ProviderContainer& container);

}  // namespace tarvesk
