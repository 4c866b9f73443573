#pragma once

#include <QByteArray>
#include <QString>

namespace tarvesk {

// A file the user picked to import: its name without folders and its whole content.
struct PickedImportFile {
    QString name;
    QByteArray bytes;

    bool operator==(const PickedImportFile&) const = default;
};

}  // namespace tarvesk
