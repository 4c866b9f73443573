/*
 * Polls the last sync time until it passes a given moment, the limit runs out or the database is
 * destroyed.
 */
#include "base/data/sync/full_sync_wait.h"

#include "base/data/sync/sync_database.h"

#include <qcoro/qcorotimer.h>
#include <QDeadlineTimer>
#include <QPointer>

namespace tarvesk {

QCoro::Task<bool> waitForFullSyncAfter(SyncDatabase& database, QDateTime since, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kLook{100};
    // Becomes null if the database is destroyed during a sleep, which ends the loop.
    const QPointer<SyncDatabase> db(&database);
    const QDeadlineTimer deadline(limit);
    while (db) {
        const std::optional<QDateTime> synced = db->status().lastSyncedAt;
        if (synced && *synced > since) co_return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) co_return false;
        // With 30 ms left it sleeps 30, not 100, then looks once more.
        co_await QCoro::sleepFor(std::min(kLook, std::chrono::milliseconds(left)));
    }
    co_return false;
}

}  // namespace tarvesk
