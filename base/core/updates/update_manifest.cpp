/*
 * Looks up each flavour's entry by its key and hands it to AppRelease::fromJson, which gets an
 * undefined value for an absent key.
 */
#include "base/core/updates/update_manifest.h"

#include <QJsonObject>

namespace tarvesk {

UpdateManifest UpdateManifest::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return {};
    const QJsonObject manifest = value.toObject();
    return {AppRelease::fromJson(manifest.value(QLatin1StringView("admin"))),
            AppRelease::fromJson(manifest.value(QLatin1StringView("staff")))};
}

}  // namespace tarvesk
