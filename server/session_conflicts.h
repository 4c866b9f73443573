#pragma once

#include "server/row_store.h"

#include <QStringList>

namespace tarvesk::server {

// Overlapping cook sessions on one machine: the later-started of two overlapping counting sessions is
// flagged with `conflict_with` naming the earlier one. A session with a resolution is never flagged
// again; nothing is ever refused for overlapping.
class SessionConflicts {
public:
    SessionConflicts(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // Counts in statistics: live, not flagged, resolution neither "mistake" nor "swapped".
    static bool counts(const RowValues& session);

    // Before a session row is written: flags it when it overlaps a counting session that started
    // earlier (or at the same instant).
    void settle(const QString& id, RowValues& session) const;
    // After it was written: flags the counting sessions without resolution that started later and overlap it.
    void flagLater(const QString& id, const RowValues& session) const;

private:
    struct Overlap {
        QString id;
        qlonglong startedAt = 0;
        bool resolved = false;
    };
    QList<Overlap> overlaps(const QString& id, const RowValues& session) const;

    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
