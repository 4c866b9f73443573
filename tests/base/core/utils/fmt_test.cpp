/*
 * Pins the texts shown for amounts, weights, dates and durations, and the reading of a typed
 * duration. Numbers are rounded to two decimals from their exact binary value, then grouped in
 * thousands. Durations are cut down to whole units and negative ones show as zero. Dates use
 * Arabic month and weekday names, with an empty text for an invalid day. The parser answers with
 * minutes or with nothing, so refused input can't be mistaken for 0.
 */
#include "base/core/utils/fmt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// Decimals are shown as a pair or not at all: 2.5 gives "2.50", while 12.004 rounds to 12.00 and
// shows as "12". That choice follows the rounding, as does the sign, so 0.004 and -0.0 both end as
// a bare "0".
TEST(FmtAmount, RoundsTheExactBinaryValueAndGroupsThousands) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1000, "1,000"},
        {1000000.891, "1,000,000.89"},
        {2.5, "2.50"},
        {1234.5, "1,234.50"},
        {-1234.567, "-1,234.57"},
        {12.004, "12"},
        {999.999, "1,000"},  // the carry reaches the integer digits before grouping
        {123.456789, "123.46"},
        {1234567, "1,234,567"},
        {100, "100"},
        {1e20, "100,000,000,000,000,000,000"},
        // The double 2.115 lies just above 2.115, the double 1.005 just below 1.005.
        {2.115, "2.12"},
        {1.005, "1"},
        {2.675, "2.67"},
        // Exact halves (representable in binary) round up, not to even.
        {0.125, "0.13"},
        {0.375, "0.38"},
        {-0.125, "-0.13"},
        {0.004, "0"},
        {0.005, "0.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fmt::amount(c.value), QString::fromLatin1(c.expected)) << c.value;
    }
}

TEST(FmtAmount, NonFiniteValuesDoNotCrash) {
    // Only a non-empty text is required here, so the wording for NaN and infinity stays free to
    // change.
    EXPECT_FALSE(Fmt::amount(std::nan("")).isEmpty());
    EXPECT_FALSE(Fmt::amount(-HUGE_VAL).isEmpty());
}

// Unlike amounts, a single decimal may stand alone: 12.50 loses its last zero and shows as 12.5.
TEST(FmtTons, DropsTrailingDecimalZeros) {
    const struct {
        double value;
        QString expected;
    } cases[] = {
        {12.5, QStringLiteral(u"12.5 طن")}, {30, QStringLiteral(u"30 طن")}, {1234.25, QStringLiteral(u"1,234.25 طن")},
        {0.1, QStringLiteral(u"0.1 طن")},   {0, QStringLiteral(u"0 طن")},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt::tons(c.value), c.expected) << c.value;
    // Zeros of the integer part stay.
    EXPECT_TRUE(Fmt::tons(100).startsWith(QStringLiteral("100 ")));
}

// Days and months are unpadded, but hours and minutes take two digits. Seconds are cut, not
// rounded, so 23:59:59 stays "23:59" instead of moving to the next day.
TEST(FmtDates, DateDayMonthAndDateTime) {
    const QDate day(2026, 3, 5);
    EXPECT_EQ(Fmt::date(day), QStringLiteral(u"5 مارس 2026"));
    EXPECT_EQ(Fmt::dayMonth(day), QStringLiteral("5/3"));
    EXPECT_EQ(Fmt::monthYear(day), QStringLiteral(u"مارس 2026"));
    EXPECT_EQ(Fmt::monthYear(QDate(2025, 12, 31)), QStringLiteral(u"ديسمبر 2025"));
    EXPECT_EQ(Fmt::dateTime(QDateTime(day, QTime(7, 5))), QStringLiteral(u"5 مارس 2026 07:05"));
    EXPECT_EQ(Fmt::time(QDateTime(day, QTime(0, 0))), QStringLiteral("00:00"));
    EXPECT_EQ(Fmt::time(QDateTime(day, QTime(23, 59, 59))), QStringLiteral("23:59"));
}

TEST(FmtDates, WeekdaysStartOnMonday) {
    const QString expected[] = {
        QStringLiteral(u"الاثنين"), QStringLiteral(u"الثلاثاء"), QStringLiteral(u"الأربعاء"), QStringLiteral(u"الخميس"),
        QStringLiteral(u"الجمعة"),  QStringLiteral(u"السبت"),    QStringLiteral(u"الأحد"),
    };
    // 2 March 2026 is a Monday, so adding i days reaches the names in the order of the array, and
    // any shift in the lookup shows at once.
    const QDate monday(2026, 3, 2);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Fmt::dayAr(monday.addDays(i)), expected[i]) << i;
}

// A row without its day is shown without one, never a throw or "0/0".
TEST(FmtDates, AnInvalidDayIsEmpty) {
    const QDate none;
    const QDate day(2026, 3, 5);
    EXPECT_EQ(Fmt::dayAr(none), QString());
    EXPECT_EQ(Fmt::date(none), QString());
    EXPECT_EQ(Fmt::dayMonth(none), QString());
    EXPECT_EQ(Fmt::monthYear(none), QString());
    // A range needs both ends; with one missing the whole text is empty, not half a range.
    EXPECT_EQ(Fmt::range(none, day), QString());
    EXPECT_EQ(Fmt::range(day, none), QString());
}

// What both ends share is written once, after the second day: first the year, then the month too.
// Two equal days still print both numbers, so the one-day range reads "5 – 5".
TEST(FmtDates, RangeTakesTheShortestForm) {
    EXPECT_EQ(Fmt::range(QDate(2025, 12, 28), QDate(2026, 1, 3)), QStringLiteral(u"28 ديسمبر 2025 – 3 يناير 2026"));
    EXPECT_EQ(Fmt::range(QDate(2026, 1, 28), QDate(2026, 2, 3)), QStringLiteral(u"28 يناير – 3 فبراير 2026"));
    EXPECT_EQ(Fmt::range(QDate(2026, 3, 3), QDate(2026, 3, 9)), QStringLiteral(u"3 – 9 مارس 2026"));
    EXPECT_EQ(Fmt::range(QDate(2026, 3, 5), QDate(2026, 3, 5)), QStringLiteral(u"5 – 5 مارس 2026"));
}

// Whole minutes are counted first, so 59 min 59 s stays 59. From 60 on they split into hours and
// two-digit minutes: 750 is 12 hours and 30 minutes.
TEST(FmtDurations, ShortDuration) {
    const struct {
        std::chrono::microseconds duration;
        QString expected;
    } cases[] = {
        {45min, QStringLiteral(u"45د")},    {0us, QStringLiteral(u"0د")},         {-5min, QStringLiteral(u"0د")},
        {65min, QStringLiteral(u"1س 05د")}, {750min, QStringLiteral(u"12س 30د")}, {59min + 59s, QStringLiteral(u"59د")},
        {60min, QStringLiteral(u"1س 00د")},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt::shortDuration(c.duration), c.expected) << c.duration.count();
}

// The argument is a count of minutes: 75 is one hour and 15. Minutes are padded, hours are not.
TEST(FmtDurations, HoursAndMinutes) {
    EXPECT_EQ(Fmt::hm(75), QStringLiteral("1:15"));
    EXPECT_EQ(Fmt::hm(600), QStringLiteral("10:00"));
    EXPECT_EQ(Fmt::hm(5), QStringLiteral("0:05"));
    EXPECT_EQ(Fmt::hm(-3), QStringLiteral("0:00"));
}

// 3725 s is 3600 + 120 + 5. Part of a second is dropped, and hours grow past two digits instead of
// rolling over into days.
TEST(FmtDurations, Stopwatch) {
    EXPECT_EQ(Fmt::stopwatch(3725s), QStringLiteral("01:02:05"));
    EXPECT_EQ(Fmt::stopwatch(100h), QStringLiteral("100:00:00"));
    EXPECT_EQ(Fmt::stopwatch(999'999us), QStringLiteral("00:00:00"));
    EXPECT_EQ(Fmt::stopwatch(-1s), QStringLiteral("00:00:00"));
}

// Without a separator the number is plain minutes, up to five digits; with one it is hours and
// minutes. The dot is such a separator and not a decimal point, so "1.5" is 1 hour 5 minutes, or
// 65. Minutes after a separator must stay below 60 and hours within three digits, which makes 999
// * 60 + 59 = 59999 the largest value in that form.
TEST(FmtParseHm, ReadsTypedMinutes) {
    const struct {
        QString text;
        std::optional<int> expected;
    } cases[] = {
        {QStringLiteral("1:30"), 90},
        {QStringLiteral("  2 . 05 "), 125},
        {QStringLiteral(u"1٫45"), 105},
        {QStringLiteral("0:60"), std::nullopt},
        {QStringLiteral("90"), 90},
        {QStringLiteral("12345"), 12345},
        {QStringLiteral("123456"), std::nullopt},
        {QStringLiteral("1:5"), 65},
        {QStringLiteral("1.5"), 65},
        {QStringLiteral("999:59"), 59999},
        {QStringLiteral("1000:00"), std::nullopt},
        {QStringLiteral("1:30x"), std::nullopt},
        {QStringLiteral("-5"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        // Arabic-Indic digits are for TextParsing to normalise first.
        {QStringLiteral(u"١٢٣٫٥"), std::nullopt},
        {QStringLiteral(u"\u0661:\u0663\u0660"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt::parseHm(c.text), c.expected) << c.text.toStdString();
}

}  // namespace
}  // namespace tarvesk
