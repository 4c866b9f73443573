#pragma once

#include "base/core/utils/wake_signal.h"
#include "base/data/database/app_database.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/watch_handle.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace tarvesk {

class SyncDatabase;

// After each completed sync, reports this device in `device_status` (one row per user, device and
// flavour, at most every ten minutes) and keeps the server clock measured (at most every five minutes).
// Passes never overlap: a sync completing during a pass joins that pass.
class SyncHeartbeat : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kClockRefreshMs = 300000;
    static constexpr qint64 kReportMs = 600000;

    struct Device {
        QString userId;
        QString deviceId;
        QString flavour;  // "admin" or "staff"
        QString appVersion;
    };

    SyncHeartbeat(AppDatabase database, ServerClock& clock, ServerTimeFunction serverTime, Device device,
                  QObject* parent = nullptr);

    // Calls the action whenever the client's status carries a last-synced time other than the last one
    // seen (the one current now counts as seen). Ends with the subscription.
    static WatchHandle onEachSync(SyncDatabase& database, std::function<void()> action);

    // Runs one pass, or joins the one in flight; its failure reaches every caller.
    QCoro::Task<void> onSynced();
    // Waits until no pass runs, so that its database and clock may be released.
    QCoro::Task<void> settle();

    // The device row's id: UUID v5 in the heartbeat's namespace of user id + "|" + device id + "|" + flavour.
    static QString rowId(const QString& userId, const QString& deviceId, const QString& flavour);

private:
    QCoro::Task<void> handle();

    AppDatabase database_;
    ServerClock& clock_;
    ServerTimeFunction serverTime_;
    const Device device_;
    std::optional<qint64> lastClockMeasurement_;
    bool inFlight_ = false;
    WakeSignal passFinished_;
    std::exception_ptr lastFailure_;
};

}  // namespace tarvesk
