#include "base/data/sync/sync_status.h"

#include <QJsonArray>

namespace tarvesk {

namespace {

// The priority the extension reports for a completed full sync.
constexpr qint64 kFullSyncPriority = 2147483647;

}  // namespace

SyncStatus SyncStatus::fromCore(const QJsonObject& core, bool uploading) {
    SyncStatus status;
    status.connected = core.value(QLatin1String("connected")).toBool();
    status.connecting = core.value(QLatin1String("connecting")).toBool();
    const QJsonValue downloading = core.value(QLatin1String("downloading"));
    status.downloading = !downloading.isNull() && !downloading.isUndefined();
    status.uploading = uploading;
    // Entries come by descending priority; the full sync is the first entry at or above its priority.
    for (const QJsonValue& entry : core.value(QLatin1String("priority_status")).toArray()) {
        const QJsonObject item = entry.toObject();
        if (item.value(QLatin1String("priority")).toInteger() < kFullSyncPriority) continue;
        const QJsonValue at = item.value(QLatin1String("last_synced_at"));
        // The extension counts in microseconds since the epoch.
        if (at.isDouble()) status.lastSyncedAt = QDateTime::fromMSecsSinceEpoch(at.toInteger() / 1000, Qt::UTC);
        break;
    }
    return status;
}

}  // namespace tarvesk
