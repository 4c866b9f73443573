/*
 * Gives open pauses an end once their phase or session has one. sessionOf() turns a written row
 * into the session id that close() takes.
 */
#include "server/ended_pauses.h"

#include "server/sql_database.h"

#include <algorithm>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

void EndedPauses::close(const QString& sessionId) const {
    // The phase's own end wins and the session's stands in when the phase has none; with neither,
    // the pause stays open.
    static const QString kSql =
        u"SELECT p.id, p.paused_at, coalesce(f.ended_at, s.ended_at) FROM machine_phases f"
        " JOIN machine_sessions s ON s.id = f.session_id JOIN phase_pauses p ON p.phase_id = f.id"
        " WHERE f.session_id = ? AND p.resumed_at IS NULL AND p.deleted_at IS NULL"
        " AND coalesce(f.ended_at, s.ended_at) IS NOT NULL"_s;
    const TableDefinition& pauses = *schema_.table(u"phase_pauses"_s);
    for (const SqlRow& open : rows_.db().query(kSql, {sessionId})) {
        const qlonglong end = open.value(2).toLongLong();
        // A pause begun at 10:20 under a phase that ended at 10:15 closes at 10:20, so its length
        // is zero and not negative.
        const qlonglong resumedAt = open.value(1).isNull() ? end : std::max(end, open.value(1).toLongLong());
        rows_.update(pauses, open.value(0).toString(), {{u"resumed_at"_s, resumedAt}});
    }
}

std::optional<QString> EndedPauses::sessionOf(const QString& table, const QString& id, const RowValues& row) const {
    if (table == u"machine_sessions"_s) return id;
    if (table == u"machine_phases"_s) return row.value(u"session_id"_s).toString();
    if (table != u"phase_pauses"_s) return std::nullopt;
    // A pause row names just its phase. If that phase is not stored, there is no session to
    // return.
    const std::optional<SqlRow> phase =
        rows_.db().queryOne(u"SELECT session_id FROM machine_phases WHERE id = ?"_s, {row.value(u"phase_id"_s)});
    if (!phase || phase->value(0).isNull()) return std::nullopt;
    return phase->value(0).toString();
}

}  // namespace tarvesk::server
