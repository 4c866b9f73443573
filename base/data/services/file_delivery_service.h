#pragma once

#include "base/core/models/delivery_result.h"
#include "base/core/models/picked_import_file.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>
#include <QList>

#include <optional>

namespace tarvesk {

// Stands for the system's save and open dialogs: callers never see paths. They hand over bytes and a
// suggested name, or receive the picked files' names and bytes. The one file type offered for opening is
// "Excel / PDF" (xlsx and pdf).
class FileDeliveryService {
public:
    virtual ~FileDeliveryService() = default;

    // Asks where to save under the suggested name (its extension is the one offered and added when the
    // chosen path has none), writes the bytes there and flushes them. A failed write is thrown.
    virtual QCoro::Task<DeliveryResult> deliver(QByteArray bytes, QString suggestedName) = 0;
    // Nothing when the user cancelled.
    virtual QCoro::Task<std::optional<PickedImportFile>> pickImportFile() = 0;
    // Empty when the user cancelled; in the dialog's order otherwise.
    virtual QCoro::Task<QList<PickedImportFile>> pickImportFiles() = 0;
};

}  // namespace tarvesk
