#pragma once

#include <QList>
#include <QString>

namespace tarvesk {

// Release order of two version texts: -1, 0 or 1. A "+" build suffix is dropped; each "."-piece is read
// as a decimal integer (0 when it is not one); a missing piece counts as 0.
int compareVersions(const QString& a, const QString& b);

// The installed-version test behind "an update is required". Unlike compareVersions it also cuts a
// "-" suffix off before reading the pieces, so 1.4.2-beta reads as 1.4.2.
namespace AppVersion {

QList<qint64> parts(const QString& text);
// Left minus right at the first differing piece; 0 when none differs.
qint64 compare(const QString& a, const QString& b);
// True only when both texts are non-blank and current is below minimum: a blank minimum never
// makes a version older.
bool isOlder(const QString& current, const QString& minimum);

}  // namespace AppVersion

}  // namespace tarvesk
