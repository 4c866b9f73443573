/*
 * Builds trucks and their status changes from database rows. Text goes through the shared rows
 * functions, numbers through local helpers that are stricter: a time of the wrong kind throws
 * RecordFormatError where rows::integer would give 0. Some columns are read only for that check
 * and then dropped. Null is accepted except in an id and in a truck's scheduled_date.
 */
#include "base/data/models/delivery.h"

#include "base/data/models/row_values.h"

#include <cmath>

namespace tarvesk {

namespace {

// Booleans and texts are not numbers here; optionalReal deals with texts itself.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString wrongKind(const char* column, const QVariant& value, const char* expected) {
    return QStringLiteral("Column %1 holds %2 where %3 is expected")
        .arg(QLatin1String(column), QLatin1String(value.typeName()), QLatin1String(expected));
}

std::optional<qint64> optionalMs(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (rows::isNull(value)) return std::nullopt;
    if (!isNumber(value)) throw RecordFormatError(wrongKind(column, value, "a number"));
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        // A real loses its fraction, so 1500.9 gives 1500. NaN and infinity give 0, which counts
        // as a value and not as an absent time.
        return std::isfinite(number) ? static_cast<qint64>(std::trunc(number)) : 0;
    }
    return value.toLongLong();
}

// A number, or a text holding one; null leaves the weight absent.
std::optional<double> optionalReal(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (isNumber(value)) return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // Spaces around the number are allowed, so " 12.5 " gives 12.5. An empty or blank text
        // does not parse and throws, unlike a null.
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!ok) throw RecordFormatError(QStringLiteral("Invalid number: ") + value.toString());
        return number;
    }
    return std::nullopt;
}

}  // namespace

Delivery Delivery::fromMap(const QVariantMap& row) {
    // Not held, but a value of the wrong kind still means the row is not a truck we can trust.
    rows::optionalText(row, "plan_id");
    rows::optionalText(row, "created_by");
    optionalMs(row, "status_changed_at");
    // An absent created_at becomes 0 and can no longer be told from a stored 0, while an absent
    // weight stays apart from a weight of 0.
    return Delivery{
        .id = rows::requiredText(row, "id"),
        .clientId = rows::textOr(row, "client_id", {}),
        .scheduledDate = rows::fromIsoDate(rows::requiredText(row, "scheduled_date")),
        .statusId = rows::textOr(row, "status_id", {}),
        .weightTons = optionalReal(row, "weight_tons"),
        .truckPlate = rows::textOr(row, "truck_plate", {}),
        .driverName = rows::textOr(row, "driver_name", {}),
        .notes = rows::textOr(row, "notes", {}),
        .createdAt = optionalMs(row, "created_at").value_or(0),
    };
}

QString Delivery::toString() const {
    return QStringLiteral("Delivery(") + id + QStringLiteral(", client: ") + clientId + QStringLiteral(", date: ") +
           rows::toIsoDate(scheduledDate) + QStringLiteral(", status: ") + statusId + u')';
}

DeliveryEvent DeliveryEvent::fromMap(const QVariantMap& row) {
    // The id is not kept, but an event without one fails the read.
    rows::requiredText(row, "id");
    // A null from_status_id stays nullopt, distinct from an empty text, whereas a null
    // to_status_id becomes an empty text.
    return DeliveryEvent{
        .deliveryId = rows::textOr(row, "delivery_id", {}),
        .fromStatusId = rows::optionalText(row, "from_status_id"),
        .toStatusId = rows::textOr(row, "to_status_id", {}),
        .changedBy = rows::optionalText(row, "changed_by"),
        .changedAt = optionalMs(row, "changed_at").value_or(0),
    };
}

}  // namespace tarvesk
