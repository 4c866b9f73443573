#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvesk {

// The texts of numbers, dates, times and durations on screens, in exported tables and in notifications:
// ASCII digits, Arabic month and weekday names, no direction marks. A date that is not valid (a row
// without its day) is the empty text.
namespace Fmt {

// Two decimals (dropped when "00"), "," between thousands, "-" in front of negatives. The exact
// binary value is rounded to the nearest hundredth, an exact half upwards. Finite values only.
QString amount(double value);
// amount() without trailing decimal zeros, then " طن".
QString tons(double value);

// "5 مارس 2026"
QString date(const QDate& day);
// The weekday name.
QString dayAr(const QDate& day);
// "5/3"
QString dayMonth(const QDate& day);
// "مارس 2026"
QString monthYear(const QDate& day);
// The shortest of "d m y – d m y", "d m – d m y", "d – d m y"; the dates are not compared otherwise.
QString range(const QDate& first, const QDate& last);
// date(), a blank, time()
QString dateTime(const QDateTime& at);
// "07:05", 24-hour clock
QString time(const QDateTime& at);

// Whole minutes under an hour ("45د"), else hours and two-digit minutes ("1س 05د"); negatives are 0.
QString shortDuration(std::chrono::microseconds duration);
// "1:15"; negatives are 0.
QString hm(qint64 minutes);
// "01:02:05", hours may grow past two digits; negatives are 0.
QString stopwatch(std::chrono::microseconds duration);

// Typed minutes: "h:mm" (also "." or the Arabic decimal separator, blanks allowed around it) or up to
// five digits of minutes. ASCII digits only; anything else is nothing.
std::optional<int> parseHm(const QString& text);

}  // namespace Fmt

}  // namespace tarvesk
