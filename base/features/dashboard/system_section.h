#pragma once

#include "base/core/dashboard/device_report.h"
#include "base/core/state/provider_scope.h"
#include "base/data/sync/sync_info.h"
#include "base/features/widgets/keyed_widgets.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarvesk {

// The body of the system card: this device's changes waiting for upload, the age of the nightly backup
// and every device's last sync. Ages are measured when the card is built.
class SystemSection : public QWidget {
    Q_OBJECT

public:
    explicit SystemSection(ProviderContainer& container, QWidget* parent = nullptr);

    // More than 48 hours, or never.
    static bool backupLate(qint64 lastBackupAt, const QDateTime& now);
    // Never synced, or more than a day before now.
    static bool syncLate(const std::optional<qint64>& lastSyncedAt, const QDateTime& now);

private:
    void refreshPending();
    void refreshBackup();
    void refreshDevices();

    ProviderScope scope_;
    QDateTime now_;
    QWidget* pending_;
    QWidget* backup_;
    QWidget* devicesLoading_;
    QWidget* noDevices_;
    std::optional<KeyedWidgets<QWidget>> devices_;
    std::optional<SyncInfo> sync_;
    qint64 lastBackupAt_ = 0;
    std::optional<QList<DeviceReport>> reports_;
    bool ready_ = false;
};

}  // namespace tarvesk
