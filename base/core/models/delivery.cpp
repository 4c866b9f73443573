#include "base/core/models/delivery.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

Delivery Delivery::fromMap(const QVariantMap& row) {
    // Not held, but a value of the wrong kind still means the row is not a truck we can trust.
    rows::optionalText(row, "plan_id");
    rows::optionalText(row, "created_by");
    rows::optionalMs(row, "status_changed_at");
    return Delivery{
        .id = rows::requiredText(row, "id"),
        .clientId = rows::textOr(row, "client_id", {}),
        .scheduledDate = rows::fromIsoDate(rows::requiredText(row, "scheduled_date")),
        .statusId = rows::textOr(row, "status_id", {}),
        .weightTons = rows::optionalReal(row, "weight_tons"),
        .truckPlate = rows::textOr(row, "truck_plate", {}),
        .driverName = rows::textOr(row, "driver_name", {}),
        .notes = rows::textOr(row, "notes", {}),
        .createdAt = rows::optionalMs(row, "created_at").value_or(0),
    };
}

QString Delivery::toString() const {
    return QStringLiteral("Delivery(") + id + QStringLiteral(", client: ") + clientId + QStringLiteral(", date: ") +
           rows::toIsoDate(scheduledDate) + QStringLiteral(", status: ") + statusId + u')';
}

DeliveryEvent DeliveryEvent::fromMap(const QVariantMap& row) {
    rows::requiredText(row, "id");
    return DeliveryEvent{
        .deliveryId = rows::textOr(row, "delivery_id", {}),
        .fromStatusId = rows::optionalText(row, "from_status_id"),
        .toStatusId = rows::textOr(row, "to_status_id", {}),
        .changedBy = rows::optionalText(row, "changed_by"),
        .changedAt = rows::optionalMs(row, "changed_at").value_or(0),
    };
}

}  // namespace tarvesk
