/*
 * Inserts statuses, clients, trucks, prices, machine sessions and devices with plain SQL through
 * the session's `exec`, passing by the application's own write paths. A test plants the statuses
 * and a client first, because a truck row carries both ids, and then hands the id that `truck`
 * returns to `truckPrice`. Ids are returned instead of kept, so the helpers share no state beyond
 * the database and the clock. `setLocal` moves that clock to a given moment, which lets a test
 * choose which day is today.
 */
#pragma once

// For the dashboard tests: one session over a real encrypted synced database, with a hand clock, and
// rows of the plant written the way replication stores them.

#include "tests/support/session_world.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QUuid>

#include <memory>

namespace tarvesk::test {

class DashboardWorld : public SessionWorld {
public:
    using SessionWorld::SessionWorld;

    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // جديد (initial), جاري التحميل, تم (final), ملغي (cancelled).
    void plantStatuses() {
        // The ids are fixed words, unlike the random ones of the other rows, so a test can name a
        // status directly when it plants a truck.
        status("s-new", QStringLiteral(u"جديد"), 1, true, false, false);
        status("s-loading", QStringLiteral(u"جاري التحميل"), 2, false, false, false);
        status("s-done", QStringLiteral(u"تم"), 3, false, true, false);
        status("s-cancel", QStringLiteral(u"ملغي"), 4, false, false, true);
    }
    // The flags are stored as 1 or 0 and the row is active from the start. Nothing here stops two
    // statuses from both being initial or final; that is up to the caller.
    void status(const QString& id, const QString& name, int order, bool initial, bool final, bool cancelled) {
        exec(
            "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active)"
            " VALUES (?, ?, '#9E9E9E', ?, ?, ?, ?, 1)",
            {id, name, order, initial ? 1 : 0, final ? 1 : 0, cancelled ? 1 : 0});
    }
    QString client(const QString& name, int order) {
        const QString id = newId();
        exec("INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)", {id, name, order});
        return id;
    }
    // Leaving out the weight binds an invalid QVariant, which is stored as NULL: a truck not
    // weighed yet, which is different from one of 0 t. The day is stored as text such as
    // 2026-03-08.
    QString truck(const QString& clientId, const QDate& day, const QString& statusId, const QVariant& weight = {}) {
        const QString id = newId();
        exec(
            "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons,"
            " truck_plate, driver_name, notes, created_at) VALUES (?, ?, ?, ?, 0, ?, '', '', '', 1)",
            {id, clientId, day.toString(Qt::ISODate), statusId, weight});
        return id;
    }
    // The price row takes the truck's own id, and that is what ties the two together; there is no
    // separate column for the truck.
    void truckPrice(const QString& truckId, double price) {
        exec("INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, ?, 1)", {truckId, price});
    }
    // A session of one phase on the machine, started at `start` (ms) and ended after `minutes`, or running.
    QString session(const QString& machineId, const QDate& day, qint64 start, const QString& phase,
                    std::optional<int> minutes, const QString& type = QStringLiteral("normal")) {
        const QString id = newId();
        // 90 minutes end the session 90 × 60,000 = 5,400,000 ms after its start. The cast comes
        // before the multiplication, because in a 32-bit int the product would overflow from
        // 35,792 minutes on. Without minutes the end is NULL and the session is still running.
        const QVariant end = minutes ? QVariant(start + qint64(*minutes) * 60'000) : QVariant();
        exec(
            "INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, ended_at,"
            " conflict_status) VALUES (?, ?, ?, ?, ?, ?, 'none')",
            {id, machineId, type, day.toString(Qt::ISODate), start, end});
        // The single phase covers the whole session, with the same start and end. Its id is the
        // session's id plus "-p", so it can be found from the returned id.
        exec("INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at) VALUES (?, ?, ?, ?, ?)",
             {id + "-p", id, phase, start, end});
        return id;
    }
    // Each call invents a new device id, so two calls for one user give two devices. A null
    // `syncedAt` is a device with no sync recorded; a `deletedAt` marks the row as softly deleted.
    void deviceRow(const QString& userId, const QString& flavor, const QString& version, const QVariant& syncedAt,
                   const QVariant& deletedAt = {}) {
        exec(
            "INSERT INTO device_status (id, user_id, device_id, app_flavor, app_version, last_synced_at, deleted_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?)",
            {newId(), userId, newId(), flavor, version, syncedAt, deletedAt});
    }

    // The clock is moved by a difference: at 1,000 ms, a target of 4,000 advances it by 3,000. An
    // earlier target gives a negative step.
    void setLocal(const QDateTime& at) { advance(at.toMSecsSinceEpoch() - now()); }
};

}  // namespace tarvesk::test
