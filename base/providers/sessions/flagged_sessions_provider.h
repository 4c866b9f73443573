#pragma once

#include "base/core/state/provider.h"
#include "base/data/models/cook_session.h"

#include <QList>

namespace tarvesk {

// The sessions flagged as conflicting, newest start first.
inline const auto flaggedSessionsProvider = FutureProvider<QList<CookSession>>(
    "flaggedSessions", [](Ref&) -> QCoro::Task<QList<CookSession>> { co_return QList<CookSession>(); });

}  // namespace tarvesk
