#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/user_profile.h"

#include <optional>

namespace tarvesk {

namespace detail {
QCoro::Task<std::optional<UserProfile>> loadOwnProfile(Ref& ref);
}  // namespace detail

// The signed-in user's profile; none outside a session (the database is not touched then).
inline const auto ownProfileProvider =
    FutureProvider<std::optional<UserProfile>>("ownProfile", &detail::loadOwnProfile);

}  // namespace tarvesk
