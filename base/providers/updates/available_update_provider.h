#pragma once

#include "base/core/state/provider.h"
#include "base/core/updates/app_release.h"
#include "base/data/services/app_installer.h"
#include "base/providers/network/http_client_provider.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tarvesk {

// How long after each check the next one runs while the session stays open.
inline constexpr std::chrono::seconds kUpdateRecheckInterval{21600};

// The installer over the session's HTTP client.
inline const auto appInstallerProvider = Provider<std::shared_ptr<AppInstaller>>(
    "appInstaller", [](Ref& ref) { return std::make_shared<AppInstaller>(ref.watch(httpClientProvider)); });

// The release to offer the session's flavour: newer than the installed version and with an https
// Windows download; none otherwise, outside a session, without a known version, under the test runner,
// and after a failed fetch (until the next check or a new session).
QCoro::Task<std::optional<AppRelease>> checkForUpdate(Ref& ref, std::chrono::milliseconds recheck);

inline const auto availableUpdateProvider = FutureProvider<std::optional<AppRelease>>(
    "availableUpdate", [](Ref& ref) { return checkForUpdate(ref, kUpdateRecheckInterval); });

}  // namespace tarvesk
