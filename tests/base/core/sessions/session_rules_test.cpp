/*
 * Pins down two date rules: which production day a moment belongs to, and how a batch label is
 * spelled. Each test walks a table of inputs and compares a static SessionRules call with the
 * expected result. Times are built in the system time zone, except in the clock-change test, which
 * names its zone so the result does not depend on where it runs.
 */
#include "base/core/sessions/session_rules.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

TEST(SessionRulesTest, ProductionDayStartsAtTheDayStartHour) {
    struct Case {
        QDateTime at;
        int startHour;
        QDate expected;
    };
    // Hours before the start hour count towards the previous date, also across a year end or a
    // leap day. With start hour 0 the production day equals the calendar day.
    const QList<Case> cases{
        {local(2025, 12, 14, 6, 59), 7, QDate(2025, 12, 13)},   {local(2025, 12, 14, 7, 0), 7, QDate(2025, 12, 14)},
        {local(2025, 12, 14, 23, 59), 7, QDate(2025, 12, 14)},  {local(2026, 1, 1, 3, 0), 7, QDate(2025, 12, 31)},
        {local(2024, 3, 1, 2, 0), 7, QDate(2024, 2, 29)},       {local(2025, 12, 14, 0, 0), 0, QDate(2025, 12, 14)},
        {local(2025, 12, 14, 22, 59), 23, QDate(2025, 12, 13)}, {local(2025, 12, 14, 23, 0), 23, QDate(2025, 12, 14)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionRules::productionDate(c.at, c.startHour), c.expected)
            << c.at.toString(Qt::ISODate).toStdString() << " start " << c.startHour;
    }
}

TEST(SessionRulesTest, ProductionDayIsCalendarBasedAcrossClockChanges) {
    // Elapsed-hours arithmetic would put these on the wrong day: the clock moves at 02:00/03:00.
    const QTimeZone berlin("Europe/Berlin");
    // Stops here when the system has no data for this zone, since the rows below would be
    // meaningless with an invalid one.
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        QDateTime at;
        QDate expected;
    };
    // On 30 March 07:30 is only 6.5 elapsed hours after midnight, yet it belongs to the 30th.
    const QList<Case> cases{
        {QDateTime(QDate(2025, 3, 30), QTime(7, 30), berlin), QDate(2025, 3, 30)},
        {QDateTime(QDate(2025, 3, 30), QTime(6, 59), berlin), QDate(2025, 3, 29)},
        {QDateTime(QDate(2025, 10, 26), QTime(6, 30), berlin), QDate(2025, 10, 25)},
        {QDateTime(QDate(2025, 10, 26), QTime(7, 0), berlin), QDate(2025, 10, 26)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionRules::productionDate(c.at, 7), c.expected) << c.at.toString(Qt::ISODate).toStdString();
    }
}

TEST(SessionRulesTest, BatchLabel) {
    struct Case {
        QString code;
        SessionType type;
        QDateTime start;
        QString expected;
    };
    // Whitespace around the code is trimmed, and an empty code still leaves its underscore. The
    // year is not padded, so year 999 gives "9990109".
    const QList<Case> cases{
        {" K2 ", SessionType::roasting, local(2025, 3, 7, 6, 5), "K2_Roast_20250307-0605"},
        {"M1", SessionType::normal, local(2025, 12, 31, 23, 59), "M1_20251231-2359"},
        {"\tM3\n", SessionType::normal, local(2026, 1, 2, 0, 0), "M3_20260102-0000"},
        {"", SessionType::normal, local(2025, 3, 7, 12, 30), "_20250307-1230"},
        {"", SessionType::roasting, local(2025, 3, 7, 12, 30), "_Roast_20250307-1230"},
        {"K9", SessionType::normal, local(999, 1, 9, 9, 9), "K9_9990109-0909"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionRules::batchLabel(c.code, c.type, c.start), c.expected);
    }
}

}  // namespace
}  // namespace tarvesk
