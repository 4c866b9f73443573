#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

// Numbers and dates in text typed on an Arabic keyboard or read from documents.
namespace TextParsing {

// Arabic-Indic and extended Arabic-Indic digits become ASCII, the Arabic decimal and thousands
// separators become "." and ","; an Arabic comma before exactly two digits is a decimal point and
// before exactly three digits a thousands mark.
QString normalizeDigits(const QString& text);

// A typed or imported amount: digits made ASCII, blanks dropped, a comma before one or two final digits
// read as the decimal point and other commas dropped ("12,5" is 12.5, "1,234" is 1234). None for text
// that is no plain number, and for a comma after the point ("1.234,5"), which would only be a guess.
std::optional<double> parseAmount(const QString& text);

// The first believable calendar date anywhere in the text: ISO, day-month name-year, month name-day-
// year, numeric day/month/year, then day-month name and misspelt Arabic month names without a year,
// which take the current or the previous year. Years run from 2000 to next year.
std::optional<QDate> extractDate(const QString& text);
// The same with a given today, which bounds years and places dates written without one.
std::optional<QDate> extractDate(const QString& text, const QDate& today);

// Gives a month and day written without a year their date, or nothing.
using PlaceYearless = std::function<std::optional<QDate>(int month, int day)>;
// The same with the caller's rule for dates written without a year (a schedule looks ahead, a
// receipt back); years written out are still bounded by today.
std::optional<QDate> extractDate(const QString& text, const QDate& today, const PlaceYearless& yearless);

}  // namespace TextParsing

}  // namespace tarvesk
