/*
 * Builds a profile from a database row, where only the id is demanded and the other text columns
 * fall back to empty text.
 */
#include "base/core/models/user_profile.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

UserProfile UserProfile::fromMap(const QVariantMap& row) {
    return UserProfile{
        .id = rows::requiredText(row, "id"),
        .username = rows::textOr(row, "username", {}),
        .displayName = rows::textOr(row, "display_name", {}),
        .roleId = rows::textOr(row, "role_id", {}),
        .active = rows::flag(row, "active"),
    };
}

}  // namespace tarvesk
