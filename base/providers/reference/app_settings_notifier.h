#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/app_settings.h"

#include <qcoro/qcorotask.h>
#include <QString>

namespace tarvesk {

// The plant settings, reloaded on every change of app_settings, local or replicated.
class AppSettingsNotifier : public AsyncNotifier<AppSettings> {
public:
    QCoro::Task<AppSettings> build(Ref& ref);

    // Writes the key's value (JSON text) and, while the settings are alive, waits for them to reload.
    QCoro::Task<void> set(QString key, QString valueJson);
};

inline const auto appSettingsProvider = AsyncNotifierProvider<AppSettingsNotifier>("appSettings");

// The settings as a plain value: the loaded record (also while it reloads), or the defaults before the
// first load and after a failure.
inline const auto currentSettingsProvider = Provider<AppSettings>("currentSettings", [](Ref& ref) {
    return ref.watch(appSettingsProvider).valueOrNull().value_or(AppSettings::defaults());
});

}  // namespace tarvesk
