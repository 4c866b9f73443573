#pragma once

#include "base/core/state/provider.h"

#include <QString>
#include <QStringList>

namespace tarvesk {

namespace detail {
void watchTableRevision(Ref& ref, StreamSink<int> sink, const QString& key);
}  // namespace detail

// The trimmed table names of a signal key ("machine_sessions, machine_phases").
QStringList tableRevisionTables(const QString& key);

// A counter per comma-separated list of tables: 1 as soon as the session's synced database is there (no
// loading step), one more after every committed change (local or replicated) to any of those tables.
// Outside a session it yields nothing.
inline const auto tableRevisionProvider =
    StreamProvider<int>::family<QString>("tableRevision", &detail::watchTableRevision);

}  // namespace tarvesk
