/*
 * Builds truck records from a map or from a positional array through one template, so both sources
 * follow the same column rules, and builds status events from a map. The enum and the name table
 * describe one shared column order: positions select values, while names serve map lookups and
 * error texts. Code that calls fromValues must supply its values in the order of columns().
 */
#include "base/core/models/delivery.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

namespace {

// The positions of Delivery::columns().
enum DeliveryColumn : qsizetype {
    kId,
    kClientId,
    kScheduledDate,
    kStatusId,
    kWeightTons,
    kTruckPlate,
    kDriverName,
    kNotes,
    kCreatedAt,
    kPlanId,
    kCreatedBy,
    kStatusChangedAt,
};

// Must match DeliveryColumn entry by entry: kWeightTons is 4 and index 4 is "weight_tons". A
// column added or moved in one has to change in the other, or fields would be filled from the
// wrong column.
constexpr const char* kColumnNames[] = {"id",          "client_id",   "scheduled_date", "status_id",
                                        "weight_tons", "truck_plate", "driver_name",    "notes",
                                        "created_at",  "plan_id",     "created_by",     "status_changed_at"};

// value(column) gives the row's value at that position of Delivery::columns().
template <typename Value>
Delivery deliveryFrom(const Value& value) {
    const auto text = [&](DeliveryColumn column) {
        return rows::optionalText(value(column), kColumnNames[column]);
    };
    // Not held, but a value of the wrong kind still means the row is not a truck we can trust.
    text(kPlanId);
    text(kCreatedBy);
    rows::optionalMs(value(kStatusChangedAt), kColumnNames[kStatusChangedAt]);
    const auto required = [&](DeliveryColumn column) {
        std::optional<QString> found = text(column);
        if (!found) {
            throw RecordFormatError(QStringLiteral("Column %1 is missing").arg(QLatin1String(kColumnNames[column])));
        }
        return *std::move(found);
    };
    return Delivery{
        .id = required(kId),
        .clientId = text(kClientId).value_or(QString()),
        .scheduledDate = rows::fromIsoDate(required(kScheduledDate)),
        .statusId = text(kStatusId).value_or(QString()),
        .weightTons = rows::optionalReal(value(kWeightTons)),
        .truckPlate = text(kTruckPlate).value_or(QString()),
        .driverName = text(kDriverName).value_or(QString()),
        .notes = text(kNotes).value_or(QString()),
        .createdAt = rows::optionalMs(value(kCreatedAt), kColumnNames[kCreatedAt]).value_or(0),
    };
}

}  // namespace

const QStringList& Delivery::columns() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and fromMap can index it for each value cheaply.
    static const QStringList names = [] {
        QStringList all;
        for (const char* name : kColumnNames) all.append(QString::fromLatin1(name));
        return all;
    }();
    return names;
}

Delivery Delivery::fromMap(const QVariantMap& row) {
    // A column absent from the map yields an invalid QVariant, which goes through the same checks
    // as a null.
    return deliveryFrom([&row](DeliveryColumn column) { return row.value(columns()[column]); });
}

Delivery Delivery::fromValues(const QVariant* values) {
    // The explicit return type hands out a reference; without it the lambda would copy each
    // QVariant. The array must hold a value for every position of columns(), as no length is
    // passed.
    return deliveryFrom([values](DeliveryColumn column) -> const QVariant& { return values[column]; });
}

QString Delivery::toString() const {
    return QStringLiteral("Delivery(") + id + QStringLiteral(", client: ") + clientId + QStringLiteral(", date: ") +
           rows::toIsoDate(scheduledDate) + QStringLiteral(", status: ") + statusId + u')';
}

DeliveryEvent DeliveryEvent::fromMap(const QVariantMap& row) {
    // Called only for its check; the id is not kept in the event.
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
