#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvesk {

// A cooker of the plant (table machines).
struct Machine {
    QString id;
    QString code;
    QString nameAr;
    int sortOrder = 0;
    bool active = false;

    // Fails with RecordFormatError when id is missing or a text column holds another type.
    static Machine fromMap(const QVariantMap& row);

    // The Arabic name, or the code when there is none.
    QString label() const { return nameAr.isEmpty() ? code : nameAr; }

    bool operator==(const Machine&) const = default;
};

}  // namespace tarvesk
