/*
 * Orders version texts in two ways over one core: a text is split into integers, then two lists
 * are compared position by position. The two ways differ in which suffix is cut off first and in
 * the result, a plain sign for one and the difference itself for the other.
 */
#include "base/core/updates/app_version.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace tarvesk {

namespace {

// Each "."-piece, trimmed, as a decimal integer; 0 when it is not one.
QList<qint64> pieces(const QString& text) {
    QList<qint64> numbers;
    for (const QString& piece : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 value = piece.trimmed().toLongLong(&ok, 10);
        // A bad piece still holds its position: "1.x.3" reads as 1, 0, 3. A number too large for
        // 64 bits also reads as 0.
        numbers.append(ok ? value : 0);
    }
    return numbers;
}

// Left minus right at the first differing position over the longer list (missing positions are 0),
// saturated rather than overflowing.
qint64 difference(const QList<qint64>& left, const QList<qint64>& right) {
    // Running over the longer list makes "1.4" equal to "1.4.0" but lower than "1.4.1".
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 l = i < left.size() ? left[i] : 0;
        const qint64 r = i < right.size() ? right[i] : 0;
        if (l == r) continue;
        qint64 result = 0;
        if (__builtin_sub_overflow(l, r, &result)) {
            result = l < r ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        }
        return result;
    }
    return 0;
}

QList<qint64> releasePieces(const QString& version) {
    return pieces(version.section(QLatin1Char('+'), 0, 0).trimmed());
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const qint64 d = difference(releasePieces(a), releasePieces(b));
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

QList<qint64> AppVersion::parts(const QString& text) {
    static const QRegularExpression suffix(QStringLiteral("[+\\-]"));
    // The cut is at whichever sign comes first, so "1.4.2-beta+7" gives 1, 4, 2.
    return pieces(text.trimmed().section(suffix, 0, 0));
}

qint64 AppVersion::compare(const QString& a, const QString& b) { return difference(parts(a), parts(b)); }

bool AppVersion::isOlder(const QString& current, const QString& minimum) {
    // Without this test a blank current version would read as 0 and count as older than a minimum
    // such as 1.0.
    if (current.trimmed().isEmpty() || minimum.trimmed().isEmpty()) return false;
    return compare(current, minimum) < 0;
}

}  // namespace tarvesk
