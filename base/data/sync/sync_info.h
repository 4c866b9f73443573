#pragma once

#include "base/data/sync/watch_handle.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace tarvesk {

class SyncDatabase;

// Whether the device is in step with the server, as the sync indicator shows it.
struct SyncInfo {
    bool connected = false;
    bool busy = false;  // downloading or uploading
    std::optional<QDateTime> lastSyncedAt;
    int rejected = 0;  // parked uploads in upload_rejections
    int pending = 0;   // local changes waiting in the upload queue

    bool operator==(const SyncInfo&) const = default;
};

// Keeps a SyncInfo current for one listener: one value at once (with zero counts), then one on every
// status change and every new result of the two counts. Ending the subscription ends the status
// listening and the two count watches, in that order.
WatchHandle watchSyncInfo(SyncDatabase& database, std::function<void(const SyncInfo&)> onInfo);

}  // namespace tarvesk
