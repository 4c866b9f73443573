#pragma once

#include "base/core/state/provider.h"
#include "base/data/session/server_clock.h"

#include <memory>

namespace tarvesk {

// The session's server clock. Outside a session a clock with offset 0; each session overrides it with
// the clock it loaded, which its heartbeat keeps measured.
inline const auto serverClockProvider =
    Provider<std::shared_ptr<ServerClock>>("serverClock", [](Ref&) { return std::make_shared<ServerClock>(); });

}  // namespace tarvesk
