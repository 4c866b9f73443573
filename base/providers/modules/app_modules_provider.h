#pragma once

#include "base/core/state/provider.h"
#include "base/providers/modules/app_module.h"

#include <QList>

namespace tarvesk {

// The enabled feature modules in the entry point's order; empty outside a session (the sign-in gate
// overrides it).
inline const auto appModulesProvider =
    Provider<QList<AppModule>>("appModules", [](Ref&) { return QList<AppModule>(); });

}  // namespace tarvesk
