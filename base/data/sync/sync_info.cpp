/*
 * Merges the database's status signal and two count queries into one stream of SyncInfo values.
 * Each source updates its part of a shared SyncInfoWatch and calls emitInfo(), which reads the
 * status afresh and adds the last known counts. The state lives as long as the returned handle's
 * callback.
 */
#include "base/data/sync/sync_info.h"

#include "base/data/sync/sync_database.h"

#include <QPointer>

#include <memory>

namespace tarvesk {

namespace {

struct SyncInfoWatch {
    // Becomes null when the database is destroyed, which silences emitInfo().
    QPointer<SyncDatabase> database;
    std::function<void(const SyncInfo&)> onInfo;
    int rejected = 0;
    int pending = 0;
    bool closed = false;
    QMetaObject::Connection status;
    WatchHandle rejections;
    WatchHandle queue;

    void emitInfo() const {
        if (closed || !database) return;
        const SyncStatus status = database->status();
        onInfo(
            SyncInfo{status.connected, status.downloading || status.uploading, status.lastSyncedAt, rejected, pending});
    }
};

}  // namespace

WatchHandle watchSyncInfo(SyncDatabase& database, std::function<void(const SyncInfo&)> onInfo) {
    auto watch = std::make_shared<SyncInfoWatch>();
    watch->database = &database;
    watch->onInfo = std::move(onInfo);
    // The callbacks borrow the state through this pointer; only the handle's lambda below shares
    // ownership, so they must be ended before it goes.
    SyncInfoWatch* raw = watch.get();
    watch->status = QObject::connect(&database, &SyncDatabase::statusChanged, [raw] { raw->emitInfo(); });
    watch->rejections = database.watch(QStringLiteral("SELECT count(*) AS c FROM upload_rejections"), {}, {},
                                       [raw](const SqlRows& rows) {
                                           raw->rejected = countOf(rows);
                                           raw->emitInfo();
                                       });
    watch->queue = database.watch(QStringLiteral("SELECT count(*) AS c FROM ps_crud"), {}, {QStringLiteral("ps_crud")},
                                  [raw](const SqlRows& rows) {
                                      raw->pending = countOf(rows);
                                      raw->emitInfo();
                                  });
    // Calls onInfo before the caller holds the handle; the watches run later, from the event loop.
    watch->emitInfo();
    return WatchHandle([watch] {
        // Set first, so that nothing is emitted while the sources are being ended.
        watch->closed = true;
        QObject::disconnect(watch->status);
        watch->rejections.cancel();
        watch->queue.cancel();
    });
}

}  // namespace tarvesk
