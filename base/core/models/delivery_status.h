#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// A step that a truck moves through (table delivery_statuses).
struct DeliveryStatus {
    std::optional<QString> id;  // none until the status is saved
    QString nameAr;
    QString color = QStringLiteral("#9E9E9E");  // "#" and six hexadecimal digits
    int sortOrder = 0;
    bool isInitial = false;
    bool isFinal = false;
    bool isCancelled = false;
    bool active = false;

    // Fails with RecordFormatError when a text column holds another type.
    static DeliveryStatus fromMap(const QVariantMap& row);

    // The colour as opaque 32-bit ARGB; opaque black when the text is no hexadecimal number.
    quint32 colorValue() const;

    // Checked before a list of statuses is saved: among the active ones exactly one initial, at
    // least one final and exactly one cancelled. Returns the Arabic message of the first rule
    // broken, or nothing when the list is valid.
    static std::optional<QString> validate(const QList<DeliveryStatus>& statuses);

    bool operator==(const DeliveryStatus&) const = default;
};

}  // namespace tarvesk
