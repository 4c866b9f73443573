/*
 * Fills a database with one machine, one operator profile and as many sessions as asked for, in
 * bulk statements run by the server, then refreshes the planner's statistics so that queries are
 * planned for the grown table.
 */
#include "backend/testing/grown_plant.h"

#include "backend/testing/pg_connection.h"

#include <QUuid>

namespace tarvesk::backend {

using namespace Qt::Literals::StringLiterals;

QString growSessionsOnOneMachine(PgConnection& db, qint64 sessions) {
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    db.exec(u"INSERT INTO machines (id, code) VALUES ('m1', 'C1')"_s);
    db.query(u"INSERT INTO profiles (id, username, role_id, active) SELECT $1, 'op', id, 1 FROM roles"
             " WHERE name = 'operator'"_s,
             {uid});
    // Written at once, without the per-row history trigger a device's writes go through.
    db.exec(u"ALTER TABLE machine_sessions DISABLE TRIGGER set_in_history"_s);
    // Session 1 runs from 3600000 to 5400000 ms and session 2 starts at 7200000, so none overlap.
    // The bigint start keeps n * 3600000 from overflowing a 32-bit integer, which it would from n
    // = 597.
    db.exec(u"INSERT INTO machine_sessions (id, machine_id, production_date, started_at, ended_at)"
            " SELECT 's' || n, 'm1', '2025-01-01', n * 3600000, n * 3600000 + 1800000"
            " FROM generate_series(1::bigint, "_s +
            QString::number(sessions) + u") n"_s);
    db.exec(u"ALTER TABLE machine_sessions ENABLE TRIGGER set_in_history"_s);
    db.exec(u"ANALYZE machine_sessions"_s);
    return uid;
}

}  // namespace tarvesk::backend
