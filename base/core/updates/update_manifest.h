#pragma once

#include "base/core/updates/app_release.h"

#include <QJsonValue>

#include <optional>

namespace tarvesk {

// The release manifest: the newest release of each flavour. The empty manifest names none.
struct UpdateManifest {
    std::optional<AppRelease> admin;
    std::optional<AppRelease> staff;

    // A value that is not a JSON object gives the empty manifest; other keys are ignored.
    static UpdateManifest fromJson(const QJsonValue& value);

    bool operator==(const UpdateManifest&) const = default;
};

}  // namespace tarvesk
