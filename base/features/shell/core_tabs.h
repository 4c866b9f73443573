#pragma once

#include "base/core/modules/app_tab.h"

#include <QList>

namespace tarvesk {

// The core tabs in their fixed order: dashboard, trucks, operations. The id of each is also the access
// resource that shows it.
QList<AppTab> coreTabs();

}  // namespace tarvesk
