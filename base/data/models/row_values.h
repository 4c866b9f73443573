#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <utility>

namespace tarvesk {

// A row value of the wrong type or a calendar text that does not parse: the record cannot be read.
class RecordFormatError : public std::runtime_error {
public:
    explicit RecordFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Columns to write, in the order the statement lists them. An invalid QVariant stands for SQL NULL.
using ColumnValues = QList<std::pair<QString, QVariant>>;

// The reading rules shared by every record built from a database row (column name -> value).
// A missing column reads as null.
namespace rows {

bool isNull(const QVariant& value);

// Text columns: a value that is neither null nor text fails the read.
QString requiredText(const QVariantMap& row, const char* column);
QString textOr(const QVariantMap& row, const char* column, const QString& whenNull);
std::optional<QString> optionalText(const QVariantMap& row, const char* column);

// A number gives its integer part (clamped to int); anything else (null, text, boolean) gives 0.
int integer(const QVariantMap& row, const char* column);

// True only for the integer 1 and the boolean true.
bool flag(const QVariant& value);
bool flag(const QVariantMap& row, const char* column);

// A number as a real; a text that parses as a real gives that value; anything else gives 0.
double real(const QVariantMap& row, const char* column);

// Calendar days travel as "year-month-day"; out-of-range months and days carry over (2026-02-30 is
// 2 March 2026). Anything else fails with "Invalid ISO date: " and the text.
QDate fromIsoDate(const QString& text);
// Year padded to four digits, month and day to two.
QString toIsoDate(const QDate& date);

}  // namespace rows
}  // namespace tarvesk
