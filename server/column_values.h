#pragma once

#include "server/server_schema.h"

#include <QJsonValue>
#include <QVariant>

namespace tarvesk::server {

// The longest text one column value may hold.
inline constexpr qsizetype kMaxTextLength = 65536;

// Turns one uploaded JSON value into the value stored in a column of that kind, the way PostgreSQL reads
// JSON into a typed column: numbers and numeric texts for numbers, any scalar as text, any value for
// JSON. Throws ApiError 22P02 (not of the column's type), 22003 (out of range) or 22001 (too long).
QVariant columnValueFromJson(const QJsonValue& value, ValueKind kind, const QString& column);

// The stored value as JSON: numbers as numbers, texts as strings, JSON columns decoded, NULL as null.
QJsonValue jsonFromColumnValue(const QVariant& value, ValueKind kind);

}  // namespace tarvesk::server
