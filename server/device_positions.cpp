/*
 * Gathers op ids in memory and moves them to a table in batches. hold() touches just the map,
 * under the mutex; persist() takes the whole map, writes it, trims the table by age and then by
 * count, and returns the distinct ids left, in ascending order.
 */
#include "server/device_positions.h"

#include "server/sql_database.h"

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

void DevicePositions::hold(const QString& device, qint64 opId) {
    if (device.isEmpty() || opId <= 0) return;
    const std::lock_guard lock(mutex_);
    QList<qint64>& positions = held_[device];
    // A repeated id moves to the end instead of taking a second place, so a ninth id pushes out
    // the one held longest ago.
    positions.removeOne(opId);
    positions.append(opId);
    if (positions.size() > kPerDevice) positions.removeFirst();
}

QList<qint64> DevicePositions::persist(SqlDatabase& db, qint64 nowMs) {
    QHash<QString, QList<qint64>> held;
    {
        const std::lock_guard lock(mutex_);
        // Swapping keeps the lock short: streams can go on holding positions while the SQL runs.
        held.swap(held_);
    }
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        for (const qint64 opId : it.value())
            db.run(
                u"INSERT INTO sync_device_positions (client_key, op_id, seen_ms) VALUES (?, ?, ?)"
                " ON CONFLICT (client_key, op_id) DO UPDATE SET seen_ms = excluded.seen_ms"_s,
                {it.key(), opId, nowMs});
    }
    // Runs after the upserts, so a position held again has its fresh time and survives.
    db.run(u"DELETE FROM sync_device_positions WHERE seen_ms < ?"_s, {nowMs - kForgetAfterMs});
    // Each device keeps its newest positions; one pass over the table, numbered per device.
    db.run(
        u"DELETE FROM sync_device_positions WHERE (client_key, op_id) IN (SELECT client_key, op_id FROM"
        " (SELECT client_key, op_id, ROW_NUMBER() OVER (PARTITION BY client_key ORDER BY op_id DESC) AS n"
        " FROM sync_device_positions) WHERE n > ?)"_s,
        {kPerDevice});
    QList<qint64> positions;
    for (const SqlRow& row : db.query(u"SELECT DISTINCT op_id FROM sync_device_positions ORDER BY op_id"_s))
        positions.append(row.value(0).toLongLong());
    return positions;
}

}  // namespace tarvesk::server
