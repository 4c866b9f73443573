#pragma once

#include <QString>
#include <QtGlobal>

namespace tarvesk {

// The local clock time (as Fmt::time shows it) of many instants near one another, as a day's sessions
// are: the zone's offset from UTC is looked up once for a span around an instant, and kept while it is
// the same at both ends of the span. A local time of its own costs a look-up of the zone's rules, which
// a day of thousands of sessions feels.
class LocalClock {
public:
    QString timeOf(qint64 msecsSinceEpoch);

private:
    // Half the span an offset is kept over: no zone changes its offset twice within a day.
    static constexpr qint64 kHalfSpan = 12LL * 60 * 60 * 1000;

    qint64 spanStart_ = 0;
    qint64 spanEnd_ = -1;
    int offsetSeconds_ = 0;
};

}  // namespace tarvesk
