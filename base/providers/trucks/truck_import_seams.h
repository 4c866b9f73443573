#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/picked_import_file.h"
#include "base/core/models/truck_import.h"
#include "base/data/services/truck_file_reader.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace tarvesk {

// Reads a truck table out of a picked file, recognising the plant's own status words.
using TruckImportReader = std::function<QCoro::Task<TruckImport>(PickedImportFile, ImportStatusNames)>;
// Asks the user for one spreadsheet or PDF file; none when cancelled.
using ImportFilePicker = std::function<QCoro::Task<std::optional<PickedImportFile>>()>;

// The reader is the document readers' routing (PDF or spreadsheet). The picker is empty until the
// application registers its window's open dialog (app/tarvesk_runtime.cpp); without it the import entry
// stays disabled rather than importing nothing.
inline const auto truckImportReaderProvider = Provider<TruckImportReader>("truckImportReader", [](Ref&) {
    return TruckImportReader([](PickedImportFile file, ImportStatusNames statusNames) {
        return readTruckFile(std::move(file), std::move(statusNames));
    });
});
inline const auto importFilePickerProvider =
    Provider<ImportFilePicker>("importFilePicker", [](Ref&) { return ImportFilePicker(); });

// Whether the trucks screen may offer the import.
inline const auto truckImportAvailableProvider = Provider<bool>("truckImportAvailable", [](Ref& ref) {
    return static_cast<bool>(ref.watch(truckImportReaderProvider)) &&
           static_cast<bool>(ref.watch(importFilePickerProvider));
});

}  // namespace tarvesk
