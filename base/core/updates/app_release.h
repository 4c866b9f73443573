#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tarvesk {

// A release named by the release manifest.
struct AppRelease {
    QString version;  // trimmed, never blank
    QString notes;
    std::optional<QString> windows;  // https download address of the Windows package

    // None for anything that is not a release: not an object, or no text "version" that is non-blank
    // after trimming. Notes that are not text read as ""; a "windows" address is kept only when https.
    static std::optional<AppRelease> fromJson(const QJsonValue& value);

    // compareVersions(version, installed) > 0.
    bool isNewerThan(const QString& installed) const;

    bool operator==(const AppRelease&) const = default;

private:
    static bool isHttps(const QString& address);
};

}  // namespace tarvesk
