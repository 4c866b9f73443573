/*
 * Turns a JSON value into a release, refusing it without a usable version, and compares that
 * version with an installed one through compareVersions.
 */
#include "base/core/updates/app_release.h"

#include "base/core/updates/app_version.h"

#include <QJsonObject>
#include <QUrl>

namespace tarvesk {

std::optional<AppRelease> AppRelease::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject release = value.toObject();
    const QJsonValue version = release.value(QLatin1StringView("version"));
    if (!version.isString() || version.toString().trimmed().isEmpty()) return std::nullopt;

    const QJsonValue windows = release.value(QLatin1StringView("windows"));
    std::optional<QString> download;
    // A missing or refused address drops only the download; the release itself is still returned.
    if (windows.isString() && isHttps(windows.toString())) download = windows.toString();
    return AppRelease{version.toString().trimmed(), release.value(QLatin1StringView("notes")).toString(), download};
}

bool AppRelease::isNewerThan(const QString& installed) const { return compareVersions(version, installed) > 0; }

bool AppRelease::isHttps(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1StringView("https");
}

}  // namespace tarvesk
