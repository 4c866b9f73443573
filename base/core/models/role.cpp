/*
 * Builds a role from a database row, gathering its permission columns by name prefix.
 */
#include "base/core/models/role.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

Role Role::fromMap(const QVariantMap& row) {
    QMap<QString, bool> flags;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        // A null or unusual value is stored as false, not left out, so a key's presence grants
        // nothing.
        if (it.key().startsWith(QLatin1String("can_"))) flags.insert(it.key(), rows::flag(it.value()));
    }
    return Role{
        .id = rows::requiredText(row, "id"),
        .name = rows::textOr(row, "name", {}),
        .displayNameAr = rows::textOr(row, "display_name_ar", {}),
        .flags = flags,
    };
}

}  // namespace tarvesk
