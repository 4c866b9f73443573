/*
 * Turns completed syncs into passes that measure the clock and report the device. Status changes
 * are filtered down to new sync times, one pass runs at a time, and its outcome is shared with
 * callers that joined it. Within a pass the clock comes first, so the reported time uses the
 * newest offset. The measuring interval is kept in memory and starts afresh with each object,
 * while the report time is in local state and survives restarts.
 */
#include "base/data/session/sync_heartbeat.h"

#include "base/data/database/local_state.h"
#include "base/data/sync/sync_database.h"

#include <QPointer>
#include <QUuid>

#include <memory>

namespace tarvesk {

namespace {

const QString kReportedAt = QStringLiteral("device_status_reported_at");

}  // namespace

SyncHeartbeat::SyncHeartbeat(AppDatabase database, ServerClock& clock, ServerTimeFunction serverTime, Device device,
                             QObject* parent)
    : QObject(parent),
      database_(database),
      clock_(clock),
      serverTime_(std::move(serverTime)),
      device_(std::move(device)) {}

QString SyncHeartbeat::rowId(const QString& userId, const QString& deviceId, const QString& flavour) {
    static const QUuid kNamespace(QStringLiteral("6f1d0f0e-6b0c-4f6c-9a53-0b6d0e2f5a11"));
    // The separators keep ids apart: "a" with "bc" and "ab" with "c" would otherwise join to the
    // same name.
    const QByteArray name = (userId + u'|' + deviceId + u'|' + flavour).toUtf8();
    return QUuid::createUuidV5(kNamespace, name).toString(QUuid::WithoutBraces);
}

WatchHandle SyncHeartbeat::onEachSync(SyncDatabase& database, std::function<void()> action) {
    auto lastSeen = std::make_shared<std::optional<QDateTime>>(database.status().lastSyncedAt);
    const QMetaObject::Connection connection =
        QObject::connect(&database, &SyncDatabase::statusChanged, &database,
                         [lastSeen, action = std::move(action)](const SyncStatus& status) {
                             // Status changes that repeat the known time are skipped; the new time
                             // is recorded before the action runs, so a change emitted during it
                             // doesn't trigger it again.
                             if (!status.lastSyncedAt || status.lastSyncedAt == *lastSeen) return;
                             *lastSeen = status.lastSyncedAt;
                             action();
                         });
    return WatchHandle([connection] { QObject::disconnect(connection); });
}

QCoro::Task<void> SyncHeartbeat::onSynced() {
    if (inFlight_) {
        // The object may be deleted while this caller waits, so it is checked before members are
        // read again.
        QPointer<SyncHeartbeat> self(this);
        while (self && inFlight_) co_await passFinished_.wait();
        if (self && lastFailure_) std::rethrow_exception(lastFailure_);
        co_return;
    }
    inFlight_ = true;
    lastFailure_ = nullptr;
    try {
        co_await handle();
    } catch (...) {
        lastFailure_ = std::current_exception();
    }
    inFlight_ = false;
    // Copied before waiters are woken, because one of them could start a new pass, which clears
    // lastFailure_.
    const std::exception_ptr failure = lastFailure_;
    passFinished_.notify();
    if (failure) std::rethrow_exception(failure);
}

// Ignores the pass's failure, unlike a joining onSynced.
QCoro::Task<void> SyncHeartbeat::settle() {
    while (inFlight_) co_await passFinished_.wait();
}

QCoro::Task<void> SyncHeartbeat::handle() {
    const qint64 deviceNow = clock_.deviceNowMs();
    // A failed measurement leaves the time unset or old, so the next pass tries again.
    if (!lastClockMeasurement_ || deviceNow - *lastClockMeasurement_ >= kClockRefreshMs) {
        if (co_await clock_.refresh(database_, serverTime_)) lastClockMeasurement_ = deviceNow;
    }
    const qint64 reportTime = clock_.nowMs();
    const std::optional<QString> reported = co_await LocalState::read(database_, kReportedAt);
    bool ok = false;
    const qint64 reportedAt = reported ? reported->toLongLong(&ok) : 0;
    // With a last report at 1000000, 1599999 is too early and 1600000 is due. A missing or
    // unreadable value is also due, as is a jump back of ten minutes or more.
    if (ok && std::abs(reportTime - reportedAt) < kReportMs) co_return;

    const QString id = rowId(device_.userId, device_.deviceId, device_.flavour);
    const Device device = device_;
    co_await database_.transaction([&id, &device, reportTime](AppDatabase tx) -> QCoro::Task<void> {
        const QVariantList idOnly{id};
        const SqlRows existing =
            co_await tx.rawQuery(QStringLiteral("SELECT id FROM device_status WHERE id = ?"), idOnly);
        if (existing.isEmpty()) {
            const QVariantList row{id, device.userId, device.deviceId, device.flavour, device.appVersion, reportTime};
            co_await tx.execute(
                QStringLiteral("INSERT INTO device_status (id, user_id, device_id, app_flavor, app_version, "
                               "last_synced_at) VALUES (?, ?, ?, ?, ?, ?)"),
                row);
        } else {
            // The other columns form the id, so they can't have changed.
            const QVariantList values{device.appVersion, reportTime, id};
            co_await tx.execute(
                QStringLiteral("UPDATE device_status SET app_version = ?, last_synced_at = ? WHERE id = ?"), values);
        }
    });
    // Stored only after the transaction succeeds; if it throws, the report stays due.
    co_await LocalState::write(database_, kReportedAt, QString::number(reportTime));
}

}  // namespace tarvesk
