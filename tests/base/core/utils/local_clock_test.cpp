#include "base/core/utils/local_clock.h"

#include "base/core/utils/fmt.h"
#include "tests/support/scoped_zone.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tarvesk {
namespace {

QString ownLookUp(qint64 ms) { return Fmt::time(QDateTime::fromMSecsSinceEpoch(ms)); }

// The kept offset gives the very clock a look-up of each instant gives, in zones with and without
// changes of clock, on the days around a change (an hour or half an hour gone or back), walked forwards,
// backwards and in jumps of days.
TEST(LocalClockTest, TellsTheTimeEachInstantsOwnLookUpTells) {
    struct Case {
        const char* zone;
        const char* around;  // a day with a change of clock, or none
    };
    const Case cases[] = {{"Europe/Berlin", "2024-03-31"}, {"Europe/Berlin", "2024-10-27"},
                          {"Africa/Cairo", "2024-04-26"},  {"Africa/Cairo", "2024-10-31"},
                          {"Australia/Lord_Howe", "2024-04-07"}, {"Asia/Kolkata", "2024-06-01"},
                          {"UTC", "2024-06-01"}};
    for (const Case& c : cases) {
        const test::ScopedZone zone(c.zone);
        const qint64 from = QDateTime(QDate::fromString(QString::fromLatin1(c.around), Qt::ISODate).addDays(-2),
                                      QTime(0, 0), Qt::UTC)
                                .toMSecsSinceEpoch();
        const qint64 to = from + 4LL * 24 * 60 * 60 * 1000;
        constexpr qint64 kStep = 7 * 60 * 1000 + 13'000;
        LocalClock forwards;
        for (qint64 ms = from; ms < to; ms += kStep)
            ASSERT_EQ(forwards.timeOf(ms), ownLookUp(ms)) << c.zone << " " << ms;
        LocalClock backwards;
        for (qint64 ms = to; ms > from; ms -= kStep)
            ASSERT_EQ(backwards.timeOf(ms), ownLookUp(ms)) << c.zone << " " << ms;
        LocalClock jumps;
        for (qint64 ms = from; ms < to; ms += kStep) {
            const qint64 far = ms + 200LL * 24 * 60 * 60 * 1000;
            ASSERT_EQ(jumps.timeOf(ms), ownLookUp(ms)) << c.zone << " " << ms;
            ASSERT_EQ(jumps.timeOf(far), ownLookUp(far)) << c.zone << " " << far;
        }
    }
}

}  // namespace
}  // namespace tarvesk
