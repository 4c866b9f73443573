#pragma once

#include "base/data/models/picked_import_file.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvesk {

// Stands for the system's open dialogs: callers never see paths, only the picked files' names and
// bytes. The one file type offered is "Excel / PDF" (xlsx and pdf).
class FileDeliveryService {
public:
    virtual ~FileDeliveryService() = default;

    // Nothing when the user cancelled.
    virtual QCoro::Task<std::optional<PickedImportFile>> pickImportFile() = 0;
    // Empty when the user cancelled; in the dialog's order otherwise.
    virtual QCoro::Task<QList<PickedImportFile>> pickImportFiles() = 0;
};

}  // namespace tarvesk
