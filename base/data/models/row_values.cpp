/*
 * Converts single database values into the plain types that records hold. Text and dates are
 * strict and throw RecordFormatError, while numbers and flags fall back to 0 or false, so a bad
 * number does not stop a record from loading. The column readers look the value up by name, test
 * it for null first and only then look at its type. The functions keep no state.
 */
#include "base/data/models/row_values.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvesk::rows {

namespace {

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// Booleans are left out, which is why flag tests for them separately and integer gives 0 for true.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString wrongType(const char* column, const QVariant& value) {
    return QStringLiteral("Column %1 holds %2 where text is expected")
        .arg(QLatin1String(column), QLatin1String(value.typeName()));
}

// The range is checked before the cast, because casting a double that does not fit an int is
// undefined. So -2.9 gives -2, 3e9 gives 2147483647, and NaN or infinity gives 0.
int clampToInt(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    if (whole <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (whole >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

// Spaces around the digits are allowed. An empty part, as in "2026--01", is no number and throws.
int datePart(const QString& part) {
    bool ok = false;
    const int number = part.trimmed().toInt(&ok, 10);
    if (!ok) throw RecordFormatError(QStringLiteral("Invalid number: ") + part);
    return number;
}

}  // namespace

// An invalid variant is what QVariantMap::value returns for an absent key, so this one test covers
// both a missing column and a stored null.
bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

std::optional<QString> optionalText(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (isNull(value)) return std::nullopt;
    if (!isText(value)) throw RecordFormatError(wrongType(column, value));
    return value.toString();
}

QString requiredText(const QVariantMap& row, const char* column) {
    std::optional<QString> text = optionalText(row, column);
    // Only null counts as missing; an empty text is returned as it is.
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
        // Unsigned 64-bit values need their own path: toLongLong would turn one above the signed
        // range negative, and the clamp would then give the lowest int instead of the highest.
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
            return static_cast<int>(std::min<qulonglong>(value.toULongLong(), high));
        }
        return static_cast<int>(std::clamp<qlonglong>(value.toLongLong(), low, high));
    }
    if (isReal(value)) return clampToInt(value.toDouble());
    return 0;
}

bool flag(const QVariant& value) {
    if (isNull(value)) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Other integers such as 2, the real 1.0 and the text "1" all give false.
    return isInteger(value) && value.toLongLong() == 1;
}

bool flag(const QVariantMap& row, const char* column) { return flag(row.value(QLatin1String(column))); }

double real(const QVariantMap& row, const char* column) {
    const QVariant value = row.value(QLatin1String(column));
    if (isNull(value)) return 0;
    if (isInteger(value) || isReal(value)) return value.toDouble();
    if (isText(value)) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        // A text that does not parse gives 0 and does not throw, so callers cannot tell it from a
        // stored 0.
        return ok ? number : 0;
    }
    return 0;
}

// Months are added to 1 January before the days, so no month's length can cut the day short.
// "2026-14-31" goes to 1 February 2027 and then 30 days on to 3 March 2027; "2026-00-10" gives 10
// December 2025.
QDate fromIsoDate(const QString& text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 3) throw RecordFormatError(QStringLiteral("Invalid ISO date: ") + text);
    const int year = datePart(parts[0]);
    const int month = datePart(parts[1]);
    const int day = datePart(parts[2]);
    // Let the calendar carry overflowing months and days, as a date built from parts does.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    // Year 0 ends here, since QDate has no such year and adding to an invalid date leaves it
    // invalid.
    if (!date.isValid()) throw RecordFormatError(QStringLiteral("Invalid ISO date: ") + text);
    return date;
}

QString toIsoDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace tarvesk::rows
