#pragma once

#include "base/core/state/provider.h"
#include "base/data/models/truck_import.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarvesk {

// A file the user picked for an import: its name without folders, and its whole content.
struct PickedImportFile {
    QString name;
    QByteArray bytes;
};

// Reads a truck table out of a picked file, recognising the plant's own status words.
using TruckImportReader = std::function<QCoro::Task<TruckImport>(PickedImportFile, ImportStatusNames)>;
// Asks the user for one spreadsheet or PDF file; none when cancelled.
using ImportFilePicker = std::function<QCoro::Task<std::optional<PickedImportFile>>()>;

// Both are empty until the document readers and the file dialogs are registered; without them the
// import entry stays disabled rather than importing nothing.
inline const auto truckImportReaderProvider =
    Provider<TruckImportReader>("truckImportReader", [](Ref&) { return TruckImportReader(); });
inline const auto importFilePickerProvider =
    Provider<ImportFilePicker>("importFilePicker", [](Ref&) { return ImportFilePicker(); });

// Whether the trucks screen may offer the import.
inline const auto truckImportAvailableProvider = Provider<bool>("truckImportAvailable", [](Ref& ref) {
    return static_cast<bool>(ref.watch(truckImportReaderProvider)) && static_cast<bool>(ref.watch(importFilePickerProvider));
});

}  // namespace tarvesk
