/*
 * Converts column values between JSON and QVariant in both directions. On the way in,
 * columnValueFromJson() turns null into an empty QVariant, then picks a converter by column kind;
 * a value that doesn't fit leaves as an ApiError naming the column. On the way out,
 * jsonFromColumnValue() goes by the stored type first and uses the kind only to decide whether a
 * text is decoded as JSON.
 */
#include "server/column_values.h"

#include "server/api_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// 2^63 as a double: the first value above every qlonglong.
constexpr double kInt64Limit = 9223372036854775808.0;

[[noreturn]] void invalid(const QString& type, const QString& column, const QString& text) {
    throw ApiError(400, u"22P02"_s, u"invalid input syntax for type "_s + type + u": \""_s + text + u"\""_s,
                   u"column "_s + column);
}

QString compactJson(const QJsonValue& value) {
    // QJsonDocument holds only arrays and objects; a one-element array gives the scalar's text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the array's two brackets: `[true]` is 6 bytes, so the 4 from index 1 remain.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString checkedText(QString text, const QString& column) {
    if (text.size() > kMaxTextLength)
        throw ApiError(
            400, u"22001"_s, u"value too long for type text"_s,
            u"column "_s + column + u" holds at most "_s + QString::number(kMaxTextLength) + u" characters"_s);
    return text;
}

QVariant integerValue(const QJsonValue& value, const QString& column) {
    if (value.isString()) {
        bool ok = false;
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (!ok) invalid(u"bigint"_s, column, value.toString());
        return parsed;
    }
    if (!value.isDouble()) invalid(u"bigint"_s, column, compactJson(value));
    // A number held as an integer is returned here without passing through double, which would
    // round values beyond 2^53.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong) return number.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d) invalid(u"bigint"_s, column, compactJson(value));
    // The bounds differ because -2^63 fits a qlonglong and 2^63 doesn't. The test must come before
    // the cast, which is undefined for a double out of range.
    if (d >= kInt64Limit || d < -kInt64Limit)
        throw ApiError(400, u"22003"_s, u"value is out of range for type bigint"_s, u"column "_s + column);
    return qlonglong(d);
}

QVariant realValue(const QJsonValue& value, const QString& column) {
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parsed)) invalid(u"double precision"_s, column, value.toString());
        return parsed;
    }
    if (!value.isDouble()) invalid(u"double precision"_s, column, compactJson(value));
    return value.toDouble();
}

}  // namespace

QVariant columnValueFromJson(const QJsonValue& value, ValueKind kind, const QString& column) {
    // Comes before the kind is looked at, so null in a JSON column is stored as NULL, not as the
    // text `null`.
    if (value.isNull() || value.isUndefined()) return {};
    switch (kind) {
    case ValueKind::Integer: return integerValue(value, column);
    case ValueKind::Real: return realValue(value, column);
    case ValueKind::Json: return checkedText(compactJson(value), column);
    case ValueKind::Text: return checkedText(value.isString() ? value.toString() : compactJson(value), column);
    }
    return {};
}

QJsonValue jsonFromColumnValue(const QVariant& value, ValueKind kind) {
    if (value.isNull()) return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::LongLong: return QJsonValue(value.toLongLong());
    case QMetaType::Double: return QJsonValue(value.toDouble());
    default: break;
    }
    const QString text = value.toString();
    if (kind != ValueKind::Json) return text;
    QJsonParseError error{};
    const QJsonDocument wrapped = QJsonDocument::fromJson(u"["_s.toUtf8() + text.toUtf8() + "]", &error);
    // The size check catches text such as `1,2`, which parses inside the brackets but as two
    // values; it is returned as a plain string.
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1) return text;
    return wrapped.array().first();
}

}  // namespace tarvesk::server
