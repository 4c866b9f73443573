#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace tarvesk {

inline constexpr qint64 kMsPerMinute = 60'000;

// Calendar arithmetic. Calendar days are QDate in memory and ISO 8601 text ("2026-03-07") in the
// database; a QDate stands for the local date at midnight (QDate::startOfDay when an instant is needed).
namespace DateUtilsX {

// The device clock in whole milliseconds since the epoch (UTC).
qint64 nowMs();
// Microseconds to milliseconds, rounded toward minus infinity.
qint64 msFromMicros(qint64 micros);

// The calendar date of a date-time, from its own fields; the time of day is dropped.
QDate dateOnly(const QDateTime& at);
// A date from year, month and day where out-of-range parts carry over: day 0 is the last day of the
// previous month, month 13 is January of the next year. Invalid only outside QDate's range.
QDate fromParts(int year, int month, int day);

// Year padded to four digits, month and day to two, joined by "-".
QString toIsoDate(const QDate& day);
inline QString toIsoDate(const QDateTime& at) { return toIsoDate(at.date()); }
// Three "-"-separated decimal integers, carried by the calendar ("2026-02-30" is 2 March 2026).
// Throws FormatError when the text is not three parts or a part is not a number.
QDate fromIsoDate(const QString& text);

// Calendar days, not 24-hour periods; n may be negative.
inline QDate addDays(const QDate& day, qint64 n) { return day.addDays(n); }
inline QDate addDays(const QDateTime& at, qint64 n) { return dateOnly(at).addDays(n); }

}  // namespace DateUtilsX

}  // namespace tarvesk
