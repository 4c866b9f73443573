/*
 * Reads a delivery status from its row, turns its colour text into a packed number and checks a
 * whole list of statuses for the roles it must contain.
 */
#include "base/core/models/delivery_status.h"

#include "base/core/models/row_values.h"

#include <algorithm>

namespace tarvesk {

namespace {

constexpr quint32 opaque = 0xFF000000u;

// Stricter than the number parser that follows: signs, spaces and a 0x prefix are refused, as is
// an empty text.
bool isHexDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

}  // namespace

DeliveryStatus DeliveryStatus::fromMap(const QVariantMap& row) {
    return DeliveryStatus{
        .id = rows::optionalText(row, "id"),
        .nameAr = rows::textOr(row, "name_ar", {}),
        .color = rows::textOr(row, "color", QStringLiteral("#9E9E9E")),
        .sortOrder = rows::integer(row, "sort_order"),
        .isInitial = rows::flag(row, "is_initial"),
        .isFinal = rows::flag(row, "is_final"),
        .isCancelled = rows::flag(row, "is_cancelled"),
        .active = rows::flag(row, "active"),
    };
}

// For "#FF8800" the digits parse to 0x00FF8800 and the result is 0xFFFF8800. The "#" is optional.
quint32 DeliveryStatus::colorValue() const {
    QString hex = color;
    const qsizetype hash = hex.indexOf(u'#');
    if (hash >= 0) hex.remove(hash, 1);
    bool ok = false;
    // ok stays false when the text is not hexadecimal, and also when it is too long for 64 bits,
    // so both cases end in opaque black.
    const qulonglong value = isHexDigits(hex) ? hex.toULongLong(&ok, 16) : 0;
    if (!ok) return opaque;
    // Only the low 32 bits make a colour; the alpha byte is always opaque.
    return static_cast<quint32>(value) | opaque;
}

std::optional<QString> DeliveryStatus::validate(const QList<DeliveryStatus>& statuses) {
    qsizetype initials = 0;
    qsizetype finals = 0;
    qsizetype cancelled = 0;
    for (const DeliveryStatus& status : statuses) {
        // Inactive statuses fill no role, so an empty or fully inactive list fails on the initial
        // status. The roles are counted separately, and one status may count towards several.
        if (!status.active) continue;
        initials += status.isInitial ? 1 : 0;
        finals += status.isFinal ? 1 : 0;
        cancelled += status.isCancelled ? 1 : 0;
    }
    if (initials != 1) return QStringLiteral(u"يجب أن تكون هناك حالة بداية واحدة بالضبط.");
    if (finals == 0) return QStringLiteral(u"يجب أن تكون هناك حالة نهائية واحدة على الأقل.");
    if (cancelled != 1) return QStringLiteral(u"يجب أن تكون هناك حالة إلغاء واحدة بالضبط.");
    return std::nullopt;
}

}  // namespace tarvesk
