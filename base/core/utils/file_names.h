#pragma once

#include <QString>

namespace tarvesk {

// The one file-name cleaner of every export: a base name (without extension) that any desktop file
// system takes as one file name. Path separators, characters Windows reserves and control characters
// become "_", trailing dots and spaces go, a Windows device name gets a leading "_", and the name is cut
// to maxFileNameLength characters. Arabic and every other letter stay as they are. An empty result
// becomes "tarvesk".
QString safeFileName(const QString& baseName);

inline constexpr qsizetype maxFileNameLength = 120;

// The last segment of a path, split at "/" as well as "\" whatever the platform.
QString lastPathSegment(const QString& path);

}  // namespace tarvesk
