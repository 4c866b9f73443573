#pragma once

#include "base/core/state/provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/app_session.h"
#include "base/providers/session/session_controls.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tarvesk {

class SyncDatabase;

// What the open session is. Each value holds outside a session; the sign-in gate overrides the first
// four in every session's container, and they never change within it (an access change reopens the
// session with a new container).

// Who is signed in; none outside a session.
inline const auto appSessionProvider =
    Provider<std::optional<AppSession>>("appSession", [](Ref&) { return std::optional<AppSession>(); });

// The resource names granted to the user.
inline const auto accessProvider = Provider<QSet<QString>>("access", [](Ref&) { return defaultAccess(); });

// The session's opened synced database; none outside a session. The session lifecycle owns it and closes it only
// after the session's container is disposed.
inline const auto activeSyncProvider =
    Provider<SyncDatabase*>("activeSync", [](Ref&) -> SyncDatabase* { return nullptr; });

// The session's actions; none outside a session.
inline const auto sessionControlsProvider =
    Provider<std::optional<SessionControls>>("sessionControls", [](Ref&) { return std::optional<SessionControls>(); });

// Prices and money values are shown only in an "admin" session whose access set holds
// "module_finance". The access set is watched only in that flavour.
inline const auto canSeePricesProvider = Provider<bool>("canSeePrices", [](Ref& ref) {
    const std::optional<AppSession> session = ref.watch(appSessionProvider);
    if (!session || session->flavor != QLatin1StringView("admin")) return false;
    return ref.watch(accessProvider).contains(QString(AccessResource::moduleFinance));
});

}  // namespace tarvesk
