#pragma once

#include "base/providers/modules/app_module.h"

namespace tarvesk {

// The expense receipts module: its tab, tables, permission flag, access resource, the photos in the full
// backup, and the photo queue, which runs while a session is open. Its screens are not part of this
// build yet, so its tab is an empty page.
AppModule receiptsModule();

}  // namespace tarvesk
