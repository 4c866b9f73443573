#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/cook_session.h"

#include <QList>

namespace tarvesk {

namespace detail {
QCoro::Task<QList<CookSession>> loadFlaggedSessions(Ref& ref);
}  // namespace detail

// The sessions the server flagged as conflicting, newest start first; reloaded on every change of the
// session tables. Lives as long as the session.
inline const auto flaggedSessionsProvider =
    FutureProvider<QList<CookSession>>("flaggedSessions", &detail::loadFlaggedSessions);

}  // namespace tarvesk
