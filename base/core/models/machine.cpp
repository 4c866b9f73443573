/*
 * Builds a machine from a database row; absent columns leave empty texts, 0 and false, but an
 * absent id throws.
 */
#include "base/core/models/machine.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

Machine Machine::fromMap(const QVariantMap& row) {
    return Machine{
        .id = rows::requiredText(row, "id"),
        .code = rows::textOr(row, "code", {}),
        .nameAr = rows::textOr(row, "name_ar", {}),
        .sortOrder = rows::integer(row, "sort_order"),
        .active = rows::flag(row, "active"),
    };
}

}  // namespace tarvesk
