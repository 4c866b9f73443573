#pragma once

#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>

#include <functional>

namespace tarvesk {

class BackendClient;

// Asks the server for its time, in milliseconds since the epoch.
using ServerTimeFunction = std::function<QCoro::Task<qint64>()>;

// The device clock corrected by an offset measured against the server, so that the instants several
// devices compare agree even when a device's clock is wrong. The offset is kept in device-local state
// ("clock_offset_ms") so that it survives restarts. Used on the UI thread only.
class ServerClock {
public:
    // The device clock in milliseconds since the epoch.
    using DeviceClock = std::function<qint64()>;

    // A measurement whose round trip is longer than this is not trusted.
    static constexpr qint64 kMaxRoundTripMs = 10000;

    explicit ServerClock(DeviceClock deviceClock = systemClock());

    qint64 offsetMs() const { return offsetMs_; }
    // Server time in milliseconds: the device clock plus the offset.
    qint64 nowMs() const { return deviceNowMs() + offsetMs_; }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    qint64 deviceNowMs() const { return deviceClock_(); }
    QDateTime deviceNow() const { return QDateTime::fromMSecsSinceEpoch(deviceNowMs()); }

    // Sets the offset from "clock_offset_ms"; 0 when it is missing or not an integer.
    QCoro::Task<void> load(AppDatabase db);
    // One measurement. Yes when the offset was updated and stored. Any failure of the server-time call
    // (no answer, a refusal, a malformed answer) is a failed measurement: no, and the offset stays.
    QCoro::Task<bool> refresh(AppDatabase db, ServerTimeFunction serverTime);

    // The system clock: microseconds since the epoch divided by 1000, rounded down.
    static DeviceClock systemClock();
    // The backend's "server-time" function: its answer's "now_ms"; FormatError when it has none.
    static ServerTimeFunction backendTime(BackendClient& backend);

private:
    DeviceClock deviceClock_;
    qint64 offsetMs_ = 0;
};

}  // namespace tarvesk
