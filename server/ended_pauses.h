#pragma once

#include "server/row_store.h"

namespace tarvesk::server {

// A pause still open under a phase or a session that has ended closes at that end. The device that ended
// the session may never have seen a pause made offline on another one, so the server closes it, whether
// the pause arrived first or last.
class EndedPauses {
public:
    EndedPauses(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // After a row of a session, one of its phases or one of their pauses was written.
    void close(const QString& sessionId) const;
    // The session a written row of `machine_sessions`, `machine_phases` or `phase_pauses` belongs to.
    std::optional<QString> sessionOf(const QString& table, const QString& id, const RowValues& row) const;

private:
    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
