/*
 * Loads the settings anew on each table revision or change of data access, and writes single keys
 * through that same access.
 */
#include "base/providers/reference/app_settings_notifier.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/reference_dao_provider.h"

#include <stdexcept>

namespace tarvesk {

QCoro::Task<AppSettings> AppSettingsNotifier::build(Ref& ref) {
    ref.watch(tableRevisionProvider(QStringLiteral("app_settings")));
    const std::shared_ptr<ReferenceDao> dao = ref.watch(referenceDaoProvider);
    co_return co_await dao->settings();
}

QCoro::Task<void> AppSettingsNotifier::set(QString key, QString valueJson) {
    // Keeps the notifier alive across the suspensions below, so ref() and future() stay callable
    // even if its provider is disposed during the write.
    const auto alive = shared_from_this();
    const std::shared_ptr<ReferenceDao> dao = ref().read(referenceDaoProvider);
    co_await dao->setSetting(std::move(key), std::move(valueJson));
    try {
        ref().invalidateSelf();
    } catch (const ProviderStateError&) {
        // The value is already stored here, so disposal ends the call normally.
        logExpected(lcProviders, "Reloading the settings (disposed meanwhile)", std::current_exception());
        co_return;
    }
    co_await future();
}

}  // namespace tarvesk
