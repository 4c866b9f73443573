#pragma once

#include "base/core/state/provider.h"
#include "base/data/database/sessions_dao.h"

#include <QString>

#include <memory>

namespace tarvesk {

// The change-signal key of the three session tables; every session list watches exactly this key.
inline const QString kSessionTablesKey = QStringLiteral("machine_sessions,machine_phases,phase_pauses");

namespace detail {
std::shared_ptr<SessionsDao> sessionsDaoOf(Ref& ref);
}  // namespace detail

// A SessionsDao over the database of the current DatabaseHelper; a new one whenever the helper changes.
inline const auto sessionsDaoProvider = Provider<std::shared_ptr<SessionsDao>>("sessionsDao", &detail::sessionsDaoOf);

}  // namespace tarvesk
