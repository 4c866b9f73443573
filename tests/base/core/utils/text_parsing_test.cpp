#include "base/core/utils/text_parsing.h"
#include "base/core/utils/date_utils_x.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvesk {
namespace {

TEST(TextParsingNormalizeDigits, TurnsArabicFormsIntoAscii) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(u"١٢٣٫٥"), QStringLiteral(u"123.5")},
        {QStringLiteral(u"٢٬٥٠٠"), QStringLiteral(u"2,500")},
        {QStringLiteral(u"12،50"), QStringLiteral(u"12.50")},
        {QStringLiteral(u"1،250"), QStringLiteral(u"1,250")},
        {QStringLiteral(u"12،5"), QStringLiteral(u"12،5")},  // one digit after the comma
        // Every thousands comma of a number, not only the first.
        {QStringLiteral(u"1،250،000"), QStringLiteral(u"1,250,000")},
        {QStringLiteral(u"١،٢٣٤،٥٦٧"), QStringLiteral(u"1,234,567")},
        {QStringLiteral(u"1،234،56"), QStringLiteral(u"1,234.56")},
        // Extended Arabic-Indic digits.
        {QStringLiteral(u"\u06F0\u06F1\u06F9"), QStringLiteral("019")},
        // Four digits after the comma are neither a decimal nor a thousands mark.
        {QStringLiteral(u"1\u060C2500"), QStringLiteral(u"1\u060C2500")},
        // Code points outside the BMP are copied whole.
        {QStringLiteral(u"\U0001F600\u0662"), QStringLiteral(u"\U0001F6002")},
        {QString(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(TextParsing::normalizeDigits(c.text), c.expected) << c.text.toStdString();
}

class ExtractDateTest : public ::testing::Test {
protected:
    const QDate today{2026, 12, 14};
    std::optional<QDate> extract(const QString& text) const { return TextParsing::extractDate(text, today); }
};

TEST_F(ExtractDateTest, FindsTheFirstBelievableDate) {
    const struct {
        QString text;
        std::optional<QDate> expected;
    } cases[] = {
        {QStringLiteral(u"التاريخ: 2026-12-03"), QDate(2026, 12, 3)},
        {QStringLiteral(u"3 ديسمبر 2026"), QDate(2026, 12, 3)},
        {QStringLiteral(u"Dec 3rd, 2026"), QDate(2026, 12, 3)},
        {QStringLiteral(u"03/12/26"), QDate(2026, 12, 3)},
        {QStringLiteral(u"12/31/2026"), QDate(2026, 12, 31)},  // day-month fails, month-day succeeds
        {QStringLiteral(u"5 مايو"), QDate(2026, 5, 5)},
        {QStringLiteral(u"15 ديسمبر"), QDate(2026, 12, 15)},    // tomorrow is accepted
        {QStringLiteral(u"16 ديسمبر"), QDate(2025, 12, 16)},    // later than tomorrow: last year
        {QStringLiteral(u"2026-02-30"), std::nullopt},          // 30 February is refused
        {QStringLiteral(u"1999-05-01"), std::nullopt},          // before 2000
        {QStringLiteral(u"2028-01-01"), std::nullopt},          // more than a year ahead
        {QStringLiteral(u"3 ىناير 2026"), QDate(2026, 1, 3)},   // misread first letter, loose stem
        {QStringLiteral(u"فاتورة 12345 يناير"), std::nullopt},  // a long run of digits is no day
        {QStringLiteral("2027-12-31"), QDate(2027, 12, 31)},    // next year is still believable
        {QStringLiteral("DEC 3, 2026"), QDate(2026, 12, 3)},
        {QStringLiteral("Sept 5, 2026"), QDate(2026, 9, 5)},
        {QStringLiteral("5-Sep-2026"), QDate(2026, 9, 5)},
        {QStringLiteral(u"5 ابريل 2026"), QDate(2026, 4, 5)},  // April without hamza
        {QStringLiteral(u"5 أبريل 2026"), QDate(2026, 4, 5)},  // April with hamza
        {QStringLiteral(u"\u0663/\u0661\u0662/\u0662\u0660\u0662\u0666"), QDate(2026, 12, 3)},
        {QStringLiteral("31/04/2026"), std::nullopt},  // neither 31 April nor month 31
        {QStringLiteral("no date here"), std::nullopt},
        {QStringLiteral("Summary 15 2024"), std::nullopt},  // "mar" inside a word names no month
        {QStringLiteral("Summary: Mar 15, 2026"), QDate(2026, 3, 15)},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract(c.text), c.expected) << c.text.toStdString();
}

TEST_F(ExtractDateTest, StepOrderDecidesBetweenDates) {
    // An ISO date anywhere beats a named-month date before it.
    EXPECT_EQ(extract(QStringLiteral(u"3 ديسمبر 2026 / 2026-11-01")), QDate(2026, 11, 1));
    // A named month with a year beats a numeric date before it.
    EXPECT_EQ(extract(QStringLiteral(u"01/02/2026 3 ديسمبر 2026")), QDate(2026, 12, 3));
    // Any date with a year beats one without.
    EXPECT_EQ(extract(QStringLiteral(u"5 مايو 01/02/2026")), QDate(2026, 2, 1));
    // An invalid first match does not hide a valid later one of the same kind.
    EXPECT_EQ(extract(QStringLiteral("2026-02-30 2026-03-01")), QDate(2026, 3, 1));
}

TEST_F(ExtractDateTest, LooseMonthTakesTheNearestDayAndAYearCloseBehind) {
    const QString misread = QStringLiteral(u"3 ىناير 2026");  // day, misread month, year
    const qsizetype yearAt = misread.lastIndexOf(QStringLiteral("2026"));
    const QString stemAndBefore = misread.left(yearAt).trimmed();
    // Without a year the recent-year rule places it.
    EXPECT_EQ(extract(stemAndBefore), QDate(2026, 1, 3));
    // A year too far behind the stem is not read; the recent-year rule applies instead.
    EXPECT_EQ(extract(stemAndBefore + QStringLiteral("          2024")), QDate(2026, 1, 3));
    // The run nearest the stem is the day.
    EXPECT_EQ(extract(QStringLiteral("7 ") + stemAndBefore + QStringLiteral(" 2025")), QDate(2025, 1, 3));
    // Three digits are no day either.
    EXPECT_EQ(extract(QStringLiteral(u"فاتورة 12345 يناير").replace(QStringLiteral("12345"), QStringLiteral("123"))),
              std::nullopt);
}

TEST_F(ExtractDateTest, DatesWithoutAYearTakeTheCallersRule) {
    // A rule that looks ahead: the day in the coming twelve months.
    const TextParsing::PlaceYearless ahead = [this](int month, int day) -> std::optional<QDate> {
        const QDate thisYear(today.year(), month, day);
        if (!thisYear.isValid()) return std::nullopt;
        return thisYear < today ? thisYear.addYears(1) : thisYear;
    };
    const struct {
        QString text;
        std::optional<QDate> expected;
    } cases[] = {
        {QStringLiteral(u"١٣ مارس"), QDate(2027, 3, 13)},
        {QStringLiteral(u"3 ىناير"), QDate(2027, 1, 3)},       // misread month, no year
        {QStringLiteral(u"16 ديسمبر"), QDate(2026, 12, 16)},   // the recent-year rule would give 2025
        {QStringLiteral(u"13 مارس 2026"), QDate(2026, 3, 13)},  // a year written out is no business of the rule
        {QStringLiteral(u"30 فبراير"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextParsing::extractDate(c.text, today, ahead), c.expected) << c.text.toStdString();
    }
    // Without a rule of its own a text keeps the recent-year rule (receipts look back).
    EXPECT_EQ(extract(QStringLiteral(u"١٣ مارس")), QDate(2026, 3, 13));
}

TEST(TextParsingExtractDate, UsesTheDeviceDateByDefault) {
    const QDate today = QDate::currentDate();
    EXPECT_EQ(TextParsing::extractDate(DateUtilsX::toIsoDate(today)), today);
}

}  // namespace
}  // namespace tarvesk
