#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "base/core/errors/app_errors.h"

#include <optional>
#include <utility>

namespace tarvesk {

// A row value of the wrong type or a calendar text that does not parse: the record cannot be read.
class RecordFormatError : public FormatError {
public:
    using FormatError::FormatError;
};

// Columns to write, in the order the statement lists them. An invalid QVariant stands for SQL NULL.
using ColumnValues = QList<std::pair<QString, QVariant>>;

// One row of texts, integers and nulls, under column names shared by the rows of a result. Lighter than
// a map of QVariants per row when a result has thousands of rows. Names, values and the texts they point
// to must outlive it.
class PlainRow {
public:
    struct Value {
        enum class Kind : quint8 { Null, Text, Integer };
        Kind kind = Kind::Null;
        const QString* text = nullptr;  // when Text
        qint64 integer = 0;             // when Integer
    };

    PlainRow(const QStringList& columns, const Value* values)
        : columns_(&columns),
          values_(values) {}

    // The value of the column, or nullptr when the row has no such column. Readers mostly read the
    // columns in their order, so the search goes on from the column after the last one found.
    const Value* find(const QString& column) const;

private:
    const QStringList* columns_;
    const Value* values_;
    mutable qsizetype next_ = 0;  // where the next search starts
};

// The reading rules shared by every record built from a database row (column name -> value).
// A missing column reads as null.
namespace rows {

bool isNull(const QVariant& value);

// Text columns: a value that is neither null nor text fails the read.
QString requiredText(const QVariantMap& row, const char* column);
std::optional<QString> optionalText(const QVariant& value, const char* column);
QString textOr(const QVariantMap& row, const char* column, const QString& whenNull);
std::optional<QString> optionalText(const QVariantMap& row, const char* column);

// An integer or a real, as the database or a caller hands it over; texts and booleans are not numbers.
bool isNumber(const QVariant& value);

// A number gives its integer part (clamped to int); anything else (null, text, boolean) gives 0.
int integer(const QVariantMap& row, const char* column);

// An instant in ms: an integer as it is, a real by its integer part (0 when not finite); null gives
// none, any other value fails the read.
std::optional<qint64> optionalMs(const QVariantMap& row, const char* column);
std::optional<qint64> optionalMs(const QVariant& value, const char* column);

// A number, or a text holding one (a text that does not parse fails the read); anything else gives none.
std::optional<double> optionalReal(const QVariantMap& row, const char* column);
std::optional<double> optionalReal(const QVariant& value);

// A number as a real; anything else, null included, fails the read.
double number(const QVariantMap& row, const char* column);

// True only for the integer 1 and the boolean true.
bool flag(const QVariant& value);
bool flag(const QVariantMap& row, const char* column);

// A number as a real; a text that parses as a real gives that value; anything else gives 0.
double real(const QVariantMap& row, const char* column);

// Calendar days as DateUtilsX reads and writes them; a text that does not parse fails the record.
QDate fromIsoDate(const QString& text);
QString toIsoDate(const QDate& date);

}  // namespace rows
}  // namespace tarvesk
