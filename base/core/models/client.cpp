/*
 * Builds a client from a database row; the id is demanded, while a missing name becomes an empty
 * text.
 */
#include "base/core/models/client.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

Client Client::fromMap(const QVariantMap& row) {
    return Client{
        .id = rows::requiredText(row, "id"),
        .nameAr = rows::textOr(row, "name_ar", {}),
        .sortOrder = rows::integer(row, "sort_order"),
        .active = rows::flag(row, "active"),
    };
}

}  // namespace tarvesk
