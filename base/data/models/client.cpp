/*
 * Turns a client's row into a Client; a missing id or a text column of another type throws, while
 * an unusable sort_order or active reads as 0 or false.
 */
#include "base/data/models/client.h"

#include "base/data/models/row_values.h"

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
