#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace tarvesk {

// The replication client's state, as a value.
struct SyncStatus {
    bool connected = false;
    bool connecting = false;
    bool downloading = false;
    bool uploading = false;
    // End of the last completed full sync; none before the first one.
    std::optional<QDateTime> lastSyncedAt;

    bool operator==(const SyncStatus&) const = default;

    // The extension's status object (as returned by powersync_offline_sync_status or carried by an
    // UpdateSyncStatus instruction); uploading is ours and taken from the argument.
    static SyncStatus fromCore(const QJsonObject& core, bool uploading);
};

}  // namespace tarvesk
