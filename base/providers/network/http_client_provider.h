#pragma once

#include "base/core/state/provider.h"
#include "base/data/services/http_client.h"

#include <memory>

namespace tarvesk {

// The HTTP client requests go through. Outside a session, one of the container's own; a session
// overrides it with the backend client's, so the session has one network manager.
inline const auto httpClientProvider =
    Provider<std::shared_ptr<HttpClient>>("httpClient", [](Ref&) { return std::make_shared<HttpClient>(); });

}  // namespace tarvesk
