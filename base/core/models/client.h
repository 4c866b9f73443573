#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvesk {

// A client of the plant (table clients).
struct Client {
    QString id;
    QString nameAr;
    int sortOrder = 0;
    bool active = false;

    // Fails with RecordFormatError when id is missing or a text column holds another type.
    static Client fromMap(const QVariantMap& row);

    bool operator==(const Client&) const = default;
};

}  // namespace tarvesk
