#pragma once

#include "base/core/state/override.h"
#include "base/data/services/file_delivery_service.h"

#include <QPointer>
#include <QWidget>

namespace tarvesk {

// The open dialogs of the desktop: a window-modal file dialog over `parent` (or application-modal
// without one); the picked files are read whole on a worker.
class PlatformFileDeliveryService final : public FileDeliveryService {
public:
    explicit PlatformFileDeliveryService(QWidget* parent = nullptr) : parent_(parent) {}

    QCoro::Task<std::optional<PickedImportFile>> pickImportFile() override;
    QCoro::Task<QList<PickedImportFile>> pickImportFiles() override;

    // The dialogs' one file type.
    static QString importFilter();

private:
    QCoro::Task<QStringList> pickPaths(bool several);

    QPointer<QWidget> parent_;
};

// Registers the window's open dialog as the truck import's file picker, for a session's container.
Override importFilePickerOverride(QWidget* parent);

}  // namespace tarvesk
