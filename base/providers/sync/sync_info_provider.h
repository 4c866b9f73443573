#pragma once

#include "base/core/state/provider.h"
#include "base/data/sync/sync_info.h"

#include <optional>

namespace tarvesk {

// The current sync summary, or none. Outside a session it yields none once; each session overrides it
// with watchSyncInfo of its database.
inline const auto syncInfoProvider = StreamProvider<std::optional<SyncInfo>>(
    "syncInfo", [](Ref&, StreamSink<std::optional<SyncInfo>> sink) { sink.add(std::nullopt); });

}  // namespace tarvesk
