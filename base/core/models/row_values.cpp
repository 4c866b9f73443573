/*
 * Reads typed values out of database rows, either by column name from a light row of plain values
 * or from a map of variants. The map readers fetch the variant, sort it into null, text, integer
 * or real, then convert it or fail. They differ in strictness: some throw RecordFormatError on a
 * wrong type, others fall back to 0, false or none, so the choice of reader decides whether a bad
 * column stops the record.
 */
#include "base/core/models/row_values.h"

#include "base/core/utils/date_utils_x.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvesk {

// Searches in a circle from next_. With columns a, b, c, finding a sets next_ to 1, so a search
// for b matches at its first comparison. The method is const but writes next_, so two threads must
// not search one row at once.
const PlainRow::Value* PlainRow::find(const QString& column) const {
    const qsizetype count = columns_->size();
    // Names match by exact UTF-16 units, so case counts; sizes are compared first to keep memcmp
    // within both texts.
    const auto is = [&column](const QString& name) {
        return name.size() == column.size() &&
               std::memcmp(name.constData(), column.constData(), column.size() * sizeof(QChar)) == 0;
    };
    // The counter n ends the search after one full turn, and no columns means no turn. A miss
    // leaves next_ where it was.
    for (qsizetype n = 0, i = next_; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        if (is((*columns_)[i])) {
            next_ = i + 1 == count ? 0 : i + 1;
            return values_ + i;
        }
    }
    return nullptr;
}

namespace rows {

namespace {

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// Bool is not listed, so true is no number and flag has to test it separately.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

bool isReal(const QVariant& value) { return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float; }

RecordFormatError wrongType(const char* column, const QVariant& value, const char* expected) {
    return RecordFormatError(QStringLiteral("Column %1 holds %2 where %3 is expected")
                                 .arg(QLatin1String(column), QLatin1String(value.typeName()), QLatin1String(expected)));
}

// Bounds are tested before the cast, because casting a double outside int's range is undefined.
// 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647, and NaN or infinity gives 0.
int clampToInt(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    if (whole <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (whole >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

}  // namespace

bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

bool isNumber(const QVariant& value) { return isInteger(value) || isReal(value); }

std::optional<QString> optionalText(const QVariantMap& row, const char* column) {
    return optionalText(row.value(QLatin1String(column)), column);
}

// Null is tested before the type, so a null of another type gives none instead of an error.
std::optional<QString> optionalText(const QVariant& value, const char* column) {
    if (isNull(value)) return std::nullopt;
    if (!isText(value)) throw wrongType(column, value, "text");
    return value.toString();
}

QString requiredText(const QVariantMap& row, const char* column) {
    std::optional<QString> text = optionalText(row, column);
    if (!text) throw RecordFormatError(QStringLiteral("Column %1 is missing").arg(QLatin1String(column)));
    return *std::move(text);
}

QString textOr(const QVariantMap& row, const char* column, const QString& whenNull) {
    return optionalText(row, column).value_or(whenNull);
}

int integer(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (isNull(value)) return 0;
    if (isInteger(value)) {
        constexpr int low = std::numeric_limits<int>::min();
        constexpr int high = std::numeric_limits<int>::max();
        // Unsigned values are capped as unsigned: through toLongLong a value above the signed
        // 64-bit range would turn negative and clamp to the lowest int.
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
            return static_cast<int>(std::min<qulonglong>(value.toULongLong(), high));
        }
        return static_cast<int>(std::clamp<qlonglong>(value.toLongLong(), low, high));
    }
    if (isReal(value)) return clampToInt(value.toDouble());
    return 0;
}

std::optional<qint64> optionalMs(const QVariantMap& row, const char* column) {
    return optionalMs(row.value(QLatin1String(column)), column);
}

std::optional<qint64> optionalMs(const QVariant& value, const char* column) {
    if (isNull(value)) return std::nullopt;
    if (!isNumber(value)) throw wrongType(column, value, "a number");
    if (isReal(value)) {
        const double ms = value.toDouble();
        // A real that is not finite gives 0, not none, so callers cannot tell it from the instant
        // 0.
        return std::isfinite(ms) ? static_cast<qint64>(std::trunc(ms)) : 0;
    }
    return value.toLongLong();
}

std::optional<double> optionalReal(const QVariantMap& row, const char* column) {
    return optionalReal(row.value(QLatin1String(column)));
}

std::optional<double> optionalReal(const QVariant& value) {
    if (isNumber(value)) return value.toDouble();
    if (isText(value)) {
        bool ok = false;
        // Blanks around the number are dropped, so " 12.5 " gives 12.5, while an empty text does
        // not parse and throws.
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (!ok) throw RecordFormatError(QStringLiteral("Invalid number: ") + value.toString());
        return parsed;
    }
    return std::nullopt;
}

double number(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (!isNumber(value)) throw wrongType(column, value, "a number");
    return value.toDouble();
}

// The integer 2, the real 1.0 and the text "1" all give false.
bool flag(const QVariant& value) {
    if (isNull(value)) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return isInteger(value) && value.toLongLong() == 1;
}

bool flag(const QVariantMap& row, const char* column) { return flag(row.value(QLatin1String(column))); }

// The lenient counterpart of optionalReal: a text such as "abc" gives 0 here, where that one
// throws.
double real(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (isNull(value)) return 0;
    if (isNumber(value)) return value.toDouble();
    if (isText(value)) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// Rethrows under the record error type with the same message, so a caller catching
// RecordFormatError also gets bad dates.
QDate fromIsoDate(const QString& text) {
    try {
        return DateUtilsX::fromIsoDate(text);
    } catch (const FormatError& e) {
        throw RecordFormatError(e.message());
    }
}

QString toIsoDate(const QDate& date) { return DateUtilsX::toIsoDate(date); }

}  // namespace rows
}  // namespace tarvesk
