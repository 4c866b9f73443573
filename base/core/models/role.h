#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace tarvesk {

// A role (table roles) with its permission flags.
struct Role {
    QString id;
    QString name;
    QString displayNameAr;
    // Every column of the row whose name begins "can_", module flags included.
    QMap<QString, bool> flags;

    // Fails with RecordFormatError when id is missing or a text column holds another type.
    static Role fromMap(const QVariantMap& row);

    bool operator==(const Role&) const = default;
};

}  // namespace tarvesk
