#pragma once

#include "base/providers/modules/app_module.h"

namespace tarvesk {

// The expense receipts module: its tab, tables, permission flag and access resource. Its screens and
// photo queue are not part of this build yet, so its tab is an empty page and its hooks do nothing.
AppModule receiptsModule();

}  // namespace tarvesk
