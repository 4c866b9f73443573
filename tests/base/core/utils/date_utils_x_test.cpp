/*
 * Pins the calendar arithmetic that turns texts and loose year, month and day numbers into dates
 * and back. Parts out of range are expected to carry into the neighbouring month or year, whereas
 * text of the wrong shape raises a FormatError. Inputs with a time of day lose it, so results are
 * plain calendar days. The last tests cover the conversion from microseconds and the clock
 * reading.
 */
#include "base/core/utils/date_utils_x.h"
#include "base/core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace tarvesk {
namespace {

// A day past the month's end runs on: 30 February 2026 is two days after the 28th, so 2 March. Day
// 0 is the last day of the month before, and month 0 is December of the year before.
TEST(DateUtilsX, FromIsoDateCarriesOutOfRangeParts) {
    const struct {
        const char* text;
        QDate expected;
    } cases[] = {
        {"2026-03-07", QDate(2026, 3, 7)},   {"2026-3-7", QDate(2026, 3, 7)},   {"2026-02-30", QDate(2026, 3, 2)},
        {"2024-02-29", QDate(2024, 2, 29)},  {"2026-13-01", QDate(2027, 1, 1)}, {"2026-03-00", QDate(2026, 2, 28)},
        {"2026-00-15", QDate(2025, 12, 15)},
    };
    for (const auto& c : cases) EXPECT_EQ(DateUtilsX::fromIsoDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(DateUtilsX, FromIsoDateFailsWithAFormatError) {
    // Returns the error's message, or a marker text when nothing is thrown, so that a missing
    // failure can't pass for an empty message. Any other exception type leaves the lambda and
    // fails the test.
    const auto messageOf = [](const QString& text) -> QString {
        try {
            DateUtilsX::fromIsoDate(text);
        } catch (const FormatError& e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    };
    EXPECT_EQ(messageOf(QStringLiteral("2026/03/07")), QStringLiteral("Invalid ISO date: 2026/03/07"));
    EXPECT_EQ(messageOf(QString()), QStringLiteral("Invalid ISO date: "));
    EXPECT_EQ(messageOf(QStringLiteral("2026-03-07-1")), QStringLiteral("Invalid ISO date: 2026-03-07-1"));
    // For parts that are not numbers only the failure itself is fixed, and the wording of its
    // message is left open.
    EXPECT_NE(messageOf(QStringLiteral("2026-xx-07")), QStringLiteral("<no failure>"));
    EXPECT_NE(messageOf(QStringLiteral("2026--07")), QStringLiteral("<no failure>"));
}

// Years are padded to at least four digits but never cut, so 10000 keeps five. An invalid QDate
// reports 0 for its year, month and day, which gives "0000-00-00".
TEST(DateUtilsX, ToIsoDatePadsAndIgnoresTheTime) {
    EXPECT_EQ(DateUtilsX::toIsoDate(QDate(999, 1, 5)), QStringLiteral("0999-01-05"));
    EXPECT_EQ(DateUtilsX::toIsoDate(QDateTime(QDate(2026, 3, 7), QTime(23, 59))), QStringLiteral("2026-03-07"));
    EXPECT_EQ(DateUtilsX::fromIsoDate(DateUtilsX::toIsoDate(QDate(2026, 12, 31))), QDate(2026, 12, 31));
    // The edges of four-digit years, the years beyond, and a day that is no date.
    const std::pair<QDate, QString> cases[] = {
        {QDate(1, 1, 1), QStringLiteral("0001-01-01")},
        {QDate(9999, 12, 31), QStringLiteral("9999-12-31")},
        {QDate(10000, 1, 2), QStringLiteral("10000-01-02")},
        {QDate(2024, 10, 9), QStringLiteral("2024-10-09")},
        {QDate(), QStringLiteral("0000-00-00")},
    };
    for (const auto& [day, text] : cases) EXPECT_EQ(DateUtilsX::toIsoDate(day), text) << text.toStdString();
}

TEST(DateUtilsX, AddDaysCountsCalendarDays) {
    EXPECT_EQ(DateUtilsX::addDays(QDate(2024, 3, 1), -1), QDate(2024, 2, 29));
    EXPECT_EQ(DateUtilsX::addDays(QDate(2026, 1, 1), 31), QDate(2026, 2, 1));
    // Counting days differs from adding 24 hours: where clocks go forward on 29 March 2026, 23:30
    // on the 28th plus 24 hours is already 00:30 on the 30th.
    EXPECT_EQ(DateUtilsX::addDays(QDateTime(QDate(2026, 3, 28), QTime(23, 30)), 1), QDate(2026, 3, 29));
    EXPECT_EQ(DateUtilsX::dateOnly(QDateTime(QDate(2026, 3, 7), QTime(23, 59))), QDate(2026, 3, 7));
}

// Month 25 is two years and one month on, so January 2028. Going down, month 0 would be December
// 2025, so -11 is January 2025 and -12 is December 2024.
TEST(DateUtilsX, FromPartsNormalisesMonthsBothWays) {
    EXPECT_EQ(DateUtilsX::fromParts(2026, 25, 1), QDate(2028, 1, 1));
    EXPECT_EQ(DateUtilsX::fromParts(2026, -11, 1), QDate(2025, 1, 1));
    EXPECT_EQ(DateUtilsX::fromParts(2026, -12, 1), QDate(2024, 12, 1));
    EXPECT_EQ(DateUtilsX::fromParts(2026, 1, 0), QDate(2025, 12, 31));
    EXPECT_EQ(DateUtilsX::fromParts(2026, 1, 366), QDate(2027, 1, 1));
}

// Plain integer division cuts toward zero and would turn -1 into 0. Rounding down keeps instants
// before the epoch in their own millisecond: -1001 gives -2, just as 1999 gives 1.
TEST(DateUtilsX, MillisecondsRoundTowardMinusInfinity) {
    EXPECT_EQ(DateUtilsX::msFromMicros(-1), -1);
    EXPECT_EQ(DateUtilsX::msFromMicros(-1000), -1);
    EXPECT_EQ(DateUtilsX::msFromMicros(-1001), -2);
    EXPECT_EQ(DateUtilsX::msFromMicros(0), 0);
    EXPECT_EQ(DateUtilsX::msFromMicros(1999), 1);
}

TEST(DateUtilsX, NowMsIsTheDeviceClock) {
    // The clock moves between calls, so the reading is held between two others instead of being
    // compared for equality.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = DateUtilsX::nowMs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tarvesk
