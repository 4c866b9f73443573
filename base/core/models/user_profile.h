#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvesk {

// A user's profile (table profiles).
struct UserProfile {
    QString id;
    QString username;
    QString displayName;
    QString roleId;
    bool active = false;

    // Fails with RecordFormatError when id is missing or a text column holds another type.
    static UserProfile fromMap(const QVariantMap& row);

    bool operator==(const UserProfile&) const = default;
};

}  // namespace tarvesk
