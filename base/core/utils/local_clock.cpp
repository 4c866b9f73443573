#include "base/core/utils/local_clock.h"

#include "base/core/utils/fmt.h"

#include <QDateTime>

namespace tarvesk {

namespace {

int offsetAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

}  // namespace

QString LocalClock::timeOf(qint64 ms) {
    if (ms < spanStart_ || ms > spanEnd_) {
        const int offset = offsetAt(ms);
        if (offsetAt(ms - kHalfSpan) == offset && offsetAt(ms + kHalfSpan) == offset) {
            spanStart_ = ms - kHalfSpan;
            spanEnd_ = ms + kHalfSpan;
            offsetSeconds_ = offset;
        } else {
            // Near a change of offset: each instant looks its own up.
            spanStart_ = 0;
            spanEnd_ = -1;
            return Fmt::time(QDateTime::fromMSecsSinceEpoch(ms));
        }
    }
    // The local wall clock is UTC moved by the offset.
    return Fmt::time(QDateTime::fromMSecsSinceEpoch(ms + qint64(offsetSeconds_) * 1000, Qt::UTC));
}

}  // namespace tarvesk
