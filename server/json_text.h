#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace tarvesk::server {

// Appends JSON text directly, for the sync stream's large bodies where building documents would cost
// more than the data itself.
namespace json_text {

// A JSON string of UTF-8 bytes.
void appendString(QByteArray& out, const QByteArray& utf8);
inline void appendString(QByteArray& out, const QString& text) { appendString(out, text.toUtf8()); }

// A column value as stored: integers and reals as numbers, everything else as a string.
void appendValue(QByteArray& out, const QVariant& value);

}  // namespace json_text

}  // namespace tarvesk::server
