/*
 * Shows three switches for the truck alerts and saves as soon as one is flipped, so closing the
 * dialog has nothing left to confirm. The provider drives the view: show sets the switches from
 * the value it reports, and save sends all three back through the notifier as one TruckAlertPrefs.
 * showTruckAlertSettings opens the dialog, waits for it to finish and disposes of it.
 */
#include "base/features/trucks/truck_alert_settings.h"

#include "base/core/theme/app_theme.h"
#include "base/core/utils/run_detached.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvesk {

TruckAlertSettingsDialog::TruckAlertSettingsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("TruckAlertSettings"));
    setWindowTitle(QStringLiteral(u"تنبيهات التوريد"));
    setMinimumWidth(420);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    QLabel* title = Styling::label(QStringLiteral(u"تنبيهات التوريد"), TextRole::titleLarge, this);
    title->setObjectName(QStringLiteral("DialogTitle"));
    column->addWidget(title);

    loading_ = new QProgressBar(this);
    loading_->setObjectName(QStringLiteral("PrefsLoading"));
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    column->addWidget(loading_);

    switches_ = new QWidget(this);
    auto* rows = new QVBoxLayout(switches_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    morning_ = new SwitchRow({.title = QStringLiteral(u"ملخص الصباح والعربيات المتأخرة"),
                              .subtitle = QStringLiteral(u"مع بداية يوم الإنتاج")},
                             switches_);
    morning_->setObjectName(QStringLiteral("MorningSwitch"));
    plans_ = new SwitchRow({.title = QStringLiteral(u"خطط العملاء"),
                            .subtitle = QStringLiteral(u"التأخر عن المعدل، قرب الاكتمال، التجاوز")},
                           switches_);
    plans_->setObjectName(QStringLiteral("PlansSwitch"));
    statusChanges_ = new SwitchRow({.title = QStringLiteral(u"عند تغيير غيري لحالة عربية")}, switches_);
    statusChanges_->setObjectName(QStringLiteral("StatusChangesSwitch"));
    for (SwitchRow* row : {morning_, plans_, statusChanges_}) {
        rows->addWidget(row);
        // Listens to the user's toggles only, because show also sets the switches, and saving then
        // would write back what was just read.
        connect(row, &SwitchRow::userToggled, this, [this] { save(); });
    }
    column->addWidget(switches_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* close = Styling::button(QStringLiteral(u"إغلاق"), QStringLiteral("text"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);

    // Watched last, since show needs the progress bar and the switches to exist.
    scope_.watch(truckAlertPrefsProvider, [this](const AsyncValue<TruckAlertPrefs>& prefs) { show(prefs); });
}

void TruckAlertSettingsDialog::show(const AsyncValue<TruckAlertPrefs>& prefs) {
    const bool ready = prefs.hasValue();
    // Compared before the visibility changes below. isVisibleTo looks at the switches' own state,
    // so it also works before the dialog is on screen.
    const bool changed = switches_->isVisibleTo(this) != ready;
    loading_->setVisible(!ready);
    switches_->setVisible(ready);
    // Opened while the prefs were read: it grows to hold the switches.
    if (changed && isVisible()) adjustSize();
    if (!ready) return;
    morning_->setChecked(prefs.value().morning);
    plans_->setChecked(prefs.value().plans);
    statusChanges_->setChecked(prefs.value().statusChanges);
}

TruckAlertPrefs TruckAlertSettingsDialog::shownPrefs() const {
    // Filled by position, so the order here must follow that of the struct.
    return TruckAlertPrefs{morning_->isChecked(), plans_->isChecked(), statusChanges_->isChecked()};
}

// The task captures the notifier and the values rather than the dialog, so closing the dialog
// right after a flip does not take away what the save needs.
void TruckAlertSettingsDialog::save() {
    const std::shared_ptr<TruckAlertPrefsNotifier> prefs = scope_.container().read(truckAlertPrefsProvider.notifier());
    const TruckAlertPrefs next = shownPrefs();
    runDetached([prefs, next] { return prefs->save(next); }, "Saving the truck alert settings");
}

QCoro::Task<void> showTruckAlertSettings(QWidget* context, ProviderContainer& container) {
    // The parent window may destroy the dialog during the wait; the pointer then turns null and
    // the deletion below is skipped.
    QPointer<QDialog> dialog = new TruckAlertSettingsDialog(container, context->window());
    dialog->open();
    co_await waitForDialog(dialog);
    if (dialog) dialog->deleteLater();
}

}  // namespace tarvesk
