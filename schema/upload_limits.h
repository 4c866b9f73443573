#pragma once

#include <QtGlobal>

namespace tarvesk {

// What one call of the remote procedure `apply_changes` may carry. The backend refuses a longer list
// whole (one call holds its write lock while it runs), so the upload connector splits a longer
// transaction into several calls within it.
inline constexpr qsizetype kMaxChangesPerCall = 2000;
// The upload connector's budget of request bytes per call: half of the 8 MiB body the local backend
// reads, so a call of large rows is split before the backend would refuse its body.
inline constexpr qsizetype kMaxUploadBytesPerCall = 4 * 1024 * 1024;

}  // namespace tarvesk
