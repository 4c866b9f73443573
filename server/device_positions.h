#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace tarvesk::server {

class SqlDatabase;

// The positions (op ids) devices resume their streams from: what a stream was asked to start after and
// every checkpoint it issued. Compaction keeps them resumable (BucketCompactor). Held in memory by the
// streams' threads and written to sync_device_positions when compaction runs, so they outlive a restart;
// a device keeps its newest few, and a device unseen for long is forgotten (it may then have to take a
// bucket again from its start).
class DevicePositions {
public:
    static constexpr int kPerDevice = 8;
    static constexpr qint64 kForgetAfterMs = 90LL * 24 * 3600 * 1000;

    // `device` is the user and the device's client id; nothing is held for an empty one.
    void hold(const QString& device, qint64 opId);

    // Inside the caller's transaction: writes what was held since the last call, forgets what is too old
    // or too many, and returns every position still held.
    QList<qint64> persist(SqlDatabase& db, qint64 nowMs);

private:
    std::mutex mutex_;
    QHash<QString, QList<qint64>> held_;  // per device, oldest first
};

}  // namespace tarvesk::server
