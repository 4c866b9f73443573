#pragma once

#include "base/core/state/override.h"
#include "base/data/services/file_delivery_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QFileDialog;

namespace tarvesk {

// The save and open dialogs of the window: Qt's window-modal file dialog over `parent` (or
// application-modal without one), opening in the folder of the last file chosen, at first in the user's
// documents; files are written and read whole on a worker.
class PlatformFileDeliveryService final : public FileDeliveryService {
public:
    explicit PlatformFileDeliveryService(QWidget* parent = nullptr)
        : parent_(parent) {}

    QCoro::Task<DeliveryResult> deliver(QByteArray bytes, QString suggestedName) override;
    QCoro::Task<std::optional<PickedImportFile>> pickImportFile() override;
    QCoro::Task<QList<PickedImportFile>> pickImportFiles() override;

    // The dialogs' one file type.
    static QString importFilter();
    // The save dialog's one file type: "XLSX (*.xlsx)" for "xlsx".
    static QString saveFilter(const QString& extension);

private:
    QCoro::Task<QStringList> runDialog(std::function<void(QFileDialog&)> configure);
    QCoro::Task<QStringList> pickPaths(bool several);

    QPointer<QWidget> parent_;
};

// Registers the window's open dialog as the truck import's file picker, for a session's container.
Override importFilePickerOverride(QWidget* parent);

}  // namespace tarvesk
