#pragma once

#include "base/core/state/provider.h"
#include "base/providers/reference/app_settings_notifier.h"

namespace tarvesk {

// The server's schema version this application needs; below it the server is behind.
inline constexpr int kRequiredSchemaVersion = 12;

namespace detail {
bool isUpdateRequired(Ref& ref);
bool isSchemaBehind(Ref& ref);
}  // namespace detail

// Whether the installed version is below the plant's minimum for the session's flavour; the shell then
// shows the update-required screen. No outside a session or with no minimum set.
inline const auto updateRequiredProvider = Provider<bool>("updateRequired", &detail::isUpdateRequired);

// Whether the server's database is older than the application: only once the settings are loaded and a
// sync has completed, so neither a first load nor a fresh device raises it.
inline const auto schemaBehindProvider = Provider<bool>("schemaBehind", &detail::isSchemaBehind);

}  // namespace tarvesk
