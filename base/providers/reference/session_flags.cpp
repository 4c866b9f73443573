/*
 * Computes two session-wide flags from watched providers, answering false whenever a value they
 * need is absent.
 */
#include "base/providers/reference/session_flags.h"

#include "base/core/updates/app_version.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/sync_info_provider.h"

namespace tarvesk::detail {

bool isUpdateRequired(Ref& ref) {
    const std::optional<AppSession> session = ref.watch(appSessionProvider);
    if (!session) return false;
    // Watched only after the session check, so outside a session the flag does not depend on the
    // settings.
    const AppSettings settings = ref.watch(currentSettingsProvider);
    const QString& minimum =
        session->flavor == QLatin1StringView("admin") ? settings.minAppVersionAdmin : settings.minAppVersionStaff;
    return AppVersion::isOlder(session->appVersion, minimum);
}

bool isSchemaBehind(Ref& ref) {
    if (!ref.watch(appSessionProvider)) return false;
    const AsyncValue<AppSettings> settings = ref.watch(appSettingsProvider);
    if (!settings.hasValue()) return false;
    const std::optional<std::optional<SyncInfo>> info = ref.watch(syncInfoProvider).valueOrNull();
    if (!info || !*info || !(*info)->lastSyncedAt) return false;
    // With 12 required, a server at 11 is behind, while one at 12 or 13 is not.
    return settings.value().schemaVersion < kRequiredSchemaVersion;
}

}  // namespace tarvesk::detail
