#pragma once

#include "server/row_store.h"

#include <QStringList>

#include <optional>

namespace tarvesk::server {

// A user's access resources come from their role's flags, plus "core" while the account is active.
// They are kept as the user's `access_grants` rows (which replicate to the user's devices), and each
// profile's display name is kept in `public_profiles`.
class AccessRules {
public:
    AccessRules(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // The resources of a profile row with its role row, in a fixed order ("core" first).
    static QStringList resourcesFor(const std::optional<RowValues>& profile, const std::optional<RowValues>& role);

    // Brings the user's grants and public profile in line with the profile and role rows.
    void refreshUser(const QString& userId);
    // refreshUser for every profile holding the role.
    void refreshRole(const QString& roleId);

    // The user's granted resources, in the fixed order.
    QStringList resources(const QString& userId) const;

private:
    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
