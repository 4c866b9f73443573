/*
 * Finds sessions on one machine whose times overlap and marks the one that started later as
 * conflicting. settle() checks a session against those that started before it or at the same
 * moment and changes only the values passed in, while flagLater() updates the stored sessions that
 * started after it. Both use overlaps(), which returns only sessions that still count.
 */
#include "server/session_conflicts.h"

#include "server/sql_database.h"

#include <limits>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFlagged = u"flagged"_s;
const QString kOverlap = u"overlap"_s;

}  // namespace

// A NULL resolution reads as an empty string and matches neither word. kCounting below states the
// same rule in SQL, so the two must change together.
bool SessionConflicts::counts(const RowValues& session) {
    const QString resolution = session.value(u"resolution"_s).toString();
    return session.value(u"deleted_at"_s).isNull() && session.value(u"conflict_status"_s).toString() != kFlagged &&
           resolution != u"mistake"_s && resolution != u"swapped"_s;
}

// The comparisons are strict, so sessions that only touch do not overlap: against 100 to 200, one
// of 150 to 250 is found and one of 50 to 100 is not. A session without an end runs to the largest
// integer.
QList<SessionConflicts::Overlap> SessionConflicts::overlaps(const QString& id, const RowValues& session) const {
    const QVariant start = session.value(u"started_at"_s);
    if (start.isNull() || session.value(u"machine_id"_s).isNull()) return {};
    const QVariant end = session.value(u"ended_at"_s);
    const qlonglong endValue = end.isNull() ? std::numeric_limits<qlonglong>::max() : end.toLongLong();
    // Through the index on (machine_id, ended_at): the earlier sessions that ended before this one began,
    // nearly all of them, are never read, so a machine's long history costs nothing.
    static const QString kCounting =
        u" AND id <> ?4 AND deleted_at IS NULL AND (conflict_status IS NULL OR conflict_status <> 'flagged')"
        " AND (resolution IS NULL OR resolution NOT IN ('mistake', 'swapped'))"_s;
    // Open sessions need their own branch because a NULL ended_at never satisfies ended_at > ?2.
    // No row can match both branches, so UNION ALL gives no duplicates. settle() relies on the
    // order by start, then id.
    static const QString kSql =
        u"SELECT id, started_at, resolution FROM machine_sessions INDEXED BY machine_sessions_machine_end"
        " WHERE machine_id = ?1 AND ended_at > ?2 AND started_at < ?3"_s +
        kCounting +
        u" UNION ALL SELECT id, started_at, resolution FROM machine_sessions INDEXED BY machine_sessions_machine_end"
        " WHERE machine_id = ?1 AND ended_at IS NULL AND started_at < ?3"_s +
        kCounting + u" ORDER BY 2, 1"_s;
    const QList<SqlRow> rows =
        rows_.db().query(kSql, {session.value(u"machine_id"_s), start.toLongLong(), endValue, id});
    QList<Overlap> found;
    for (const SqlRow& row : rows)
        found.append({row.value(0).toString(), row.value(1).toLongLong(), !row.value(2).isNull()});
    return found;
}

void SessionConflicts::settle(const QString& id, RowValues& session) const {
    if (!session.value(u"resolution"_s).isNull() || !counts(session)) return;
    const qlonglong start = session.value(u"started_at"_s).toLongLong();
    for (const Overlap& other : overlaps(id, session)) {
        // The list is sorted by start, so nothing after this one started earlier either. An equal
        // start does not stop the loop, so this session takes the flag; flagLater() skips equal
        // starts, which keeps a tie from flagging both.
        if (other.startedAt > start) break;
        session.insert(u"conflict_status"_s, kFlagged);
        session.insert(u"conflict_with"_s, other.id);
        session.insert(u"conflict_reason"_s, kOverlap);
        return;
    }
}

// Does nothing for a session settle() has flagged, as counts() is then false. Resolved sessions
// keep their state, and the updates go through RowStore, so they reach the log at flushLog().
void SessionConflicts::flagLater(const QString& id, const RowValues& session) const {
    if (!counts(session)) return;
    const qlonglong start = session.value(u"started_at"_s).toLongLong();
    const TableDefinition& table = *schema_.table(u"machine_sessions"_s);
    for (const Overlap& other : overlaps(id, session)) {
        if (other.startedAt <= start || other.resolved) continue;
        rows_.update(table, other.id,
                     {{u"conflict_status"_s, kFlagged}, {u"conflict_with"_s, id}, {u"conflict_reason"_s, kOverlap}});
    }
}

}  // namespace tarvesk::server
