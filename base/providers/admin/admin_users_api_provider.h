#pragma once

#include "base/core/state/provider.h"
#include "base/data/services/admin_users_api.h"

#include <memory>

namespace tarvesk {

// The session's user-management service; none outside a session (the screens say so instead of
// calling). The sign-in gate overrides it in every session.
inline const auto adminUsersApiProvider =
    Provider<std::shared_ptr<AdminUsersApi>>("adminUsersApi", [](Ref&) { return std::shared_ptr<AdminUsersApi>(); });

}  // namespace tarvesk
