/*
 * Numbers are rounded on decimal digits rather than by arithmetic: amount takes the exact
 * expansion of the double, rounds it to hundredths and groups it, and tons trims the result. Dates
 * and ranges share the month names, with validity checked before a name is looked up. Durations
 * are clamped at zero and split by whole-number division, dropping what is left below the smallest
 * unit shown. parseHm goes the other way, from typed text to minutes.
 */
#include "base/core/utils/fmt.h"

#include <QRegularExpression>
#include <QStringView>

#include <array>
#include <charconv>
#include <cmath>

namespace tarvesk {
namespace {

constexpr std::array<QStringView, 12> kMonths{
    u"يناير", u"فبراير", u"مارس",   u"أبريل",  u"مايو",   u"يونيو",
    u"يوليو", u"أغسطس",  u"سبتمبر", u"أكتوبر", u"نوفمبر", u"ديسمبر",
};

// Monday first, as QDate::dayOfWeek counts.
constexpr std::array<QStringView, 7> kWeekdays{
    u"الاثنين", u"الثلاثاء", u"الأربعاء", u"الخميس", u"الجمعة", u"السبت", u"الأحد",
};

QString _rangeSeparator() { return QStringLiteral(u" – "); }
QString _minuteMark() { return QStringLiteral(u"د"); }
QString _hourMark() { return QStringLiteral(u"س"); }
QString _tonsSuffix() { return QStringLiteral(u" طن"); }

QString _two(qint64 n) { return QString::number(n).rightJustified(2, u'0'); }

// at() throws for an invalid date, whose month is 0, so callers check isValid first.
QString _monthName(const QDate& day) { return kMonths.at(day.month() - 1).toString(); }

// Every decimal digit of a non-negative finite double: the integer part, then the fraction digits.
// A double's fraction never needs more than 1074 digits, so this text is exact.
struct ExactDecimal {
    QByteArray integer;
    QByteArray fraction;
};

ExactDecimal _exactDecimal(double nonNegative) {
    // The largest double has 309 integer digits; with the point and 1074 decimals that makes 1384
    // characters, which fit the buffer.
    std::array<char, 1500> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), nonNegative, std::chars_format::fixed, 1074);
    Q_ASSERT(result.ec == std::errc());
    const QByteArray text(buffer.data(), result.ptr - buffer.data());
    const qsizetype point = text.indexOf('.');
    return {text.left(point), text.mid(point + 1)};
}

// The hundredths of a non-negative value as one digit string (integer digits and two decimals),
// rounded on the exact value: a third decimal of 5 or more rounds up, exact halves included.
QByteArray _hundredths(double nonNegative) {
    // Working on digits avoids the error that multiplying by 100 could add. 1.005 is stored
    // slightly below that value, so its third decimal is 4 and it gives "100"; 0.125 is stored
    // exactly and gives "013".
    const ExactDecimal exact = _exactDecimal(nonNegative);
    QByteArray digits = exact.integer + exact.fraction.left(2);
    if (exact.fraction.at(2) >= '5') {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            digits[i] = static_cast<char>(digits[i] + 1);
        } else {
            // Every digit was 9: 999.999 starts as "99999", turns to "00000" and becomes "100000",
            // which amount shows as 1,000.
            digits.prepend('1');
        }
    }
    return digits;
}

QString _grouped(const QByteArray& integerDigits) {
    QString out;
    const qsizetype count = integerDigits.size();
    for (qsizetype i = 0; i < count; ++i) {
        // A comma goes in wherever a multiple of three digits is left: in 1234567 before the 2 and
        // the 5. The i > 0 test keeps 123 from starting with one.
        if (i > 0 && (count - i) % 3 == 0) out += u',';
        out += QLatin1Char(integerDigits[i]);
    }
    return out;
}

qint64 _nonNegativeMicros(std::chrono::microseconds duration) { return duration.count() < 0 ? 0 : duration.count(); }

}  // namespace

QString Fmt::amount(double value) {
    // Outside the domain; answered plainly rather than left undefined.
    if (!std::isfinite(value)) return QString::number(value);
    const bool negative = value < 0;
    const QByteArray digits = _hundredths(std::fabs(value));
    const QByteArray decimals = digits.right(2);
    // Even 0 has one integer digit, so digits holds at least three characters and the integer part
    // is not empty.
    QString out = _grouped(digits.left(digits.size() - 2));
    if (decimals != "00") out += u'.' + QString::fromLatin1(decimals);
    return negative ? u'-' + out : out;
}

QString Fmt::tons(double value) {
    QString text = amount(value);
    // Without a point the zeros belong to the number: 1,200 must keep them. With one, 12.50
    // becomes 12.5, and no bare point can remain because amount already dropped "00".
    if (text.contains(u'.')) {
        static const QRegularExpression trailingZeros(QStringLiteral("0+$"));
        text.remove(trailingZeros);
    }
    return text + _tonsSuffix();
}

QString Fmt::date(const QDate& day) {
    if (!day.isValid()) return {};
    return QString::number(day.day()) + u' ' + _monthName(day) + u' ' + QString::number(day.year());
}

QString Fmt::dayAr(const QDate& day) {
    if (!day.isValid()) return {};
    return kWeekdays.at(day.dayOfWeek() - 1).toString();
}

QString Fmt::dayMonth(const QDate& day) {
    if (!day.isValid()) return {};
    return QString::number(day.day()) + u'/' + QString::number(day.month());
}

QString Fmt::monthYear(const QDate& day) {
    if (!day.isValid()) return {};
    return _monthName(day) + u' ' + QString::number(day.year());
}

QString Fmt::range(const QDate& first, const QDate& last) {
    if (!first.isValid() || !last.isValid()) return {};
    QString head;
    // Years are compared first: March 2025 and March 2026 share a month number but still need both
    // years shown.
    if (first.year() != last.year()) {
        head = date(first);
    } else if (first.month() != last.month()) {
        head = QString::number(first.day()) + u' ' + _monthName(first);
    } else {
        head = QString::number(first.day());
    }
    return head + _rangeSeparator() + date(last);
}

QString Fmt::dateTime(const QDateTime& at) { return date(at.date()) + u' ' + time(at); }

QString Fmt::time(const QDateTime& at) {
    const QTime clock = at.time();
    return _two(clock.hour()) + u':' + _two(clock.minute());
}

QString Fmt::shortDuration(std::chrono::microseconds duration) {
    const qint64 minutes = _nonNegativeMicros(duration) / 60'000'000;
    if (minutes < 60) return QString::number(minutes) + _minuteMark();
    return QString::number(minutes / 60) + _hourMark() + u' ' + _two(minutes % 60) + _minuteMark();
}

QString Fmt::hm(qint64 minutes) {
    const qint64 n = minutes < 0 ? 0 : minutes;
    return QString::number(n / 60) + u':' + _two(n % 60);
}

QString Fmt::stopwatch(std::chrono::microseconds duration) {
    const qint64 seconds = _nonNegativeMicros(duration) / 1'000'000;
    // For 3725 seconds, 3725 / 3600 = 1, the remaining 125 give 125 / 60 = 2, and 5 are left over.
    return _two(seconds / 3600) + u':' + _two(seconds % 3600 / 60) + u':' + _two(seconds % 60);
}

std::optional<int> Fmt::parseHm(const QString& text) {
    // \s stays Unicode-aware while digits are spelled [0-9], so only ASCII digits count.
    static const QRegularExpression hoursMinutes(
        QRegularExpression::anchoredPattern(QStringLiteral(u"([0-9]{1,3})\\s*[:\u066B.]\\s*([0-9]{1,2})")),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression minutesOnly(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));

    const QString trimmed = text.trimmed();
    if (const QRegularExpressionMatch m = hoursMinutes.match(trimmed); m.hasMatch()) {
        const int minutes = m.captured(2).toInt();
        // Refuses "1:75", while "1:5" gives 65 and "1.30" gives 90, as the point separates hours
        // from minutes and is no decimal point.
        if (minutes >= 60) return std::nullopt;
        return m.captured(1).toInt() * 60 + minutes;
    }
    // The pattern stops at five digits, so 99999 is the largest value and toInt cannot overflow.
    if (minutesOnly.match(trimmed).hasMatch()) return trimmed.toInt();
    return std::nullopt;
}

}  // namespace tarvesk
