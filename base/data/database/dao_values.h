#pragma once

#include "base/data/sqlite/sqlite_connection.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace tarvesk {

// A null QString would be bound as NULL; texts are stored as text, empty or not.
inline QVariant textArg(const QString& text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// "?, ?, ?": count positional placeholders for a statement's list of values.
inline QString placeholders(qsizetype count) {
    QString text;
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i) text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// Every row read into its record, in row order; a row the record refuses fails the whole read.
template <typename Record>
QList<Record> mapRows(const SqlRows& rows) {
    QList<Record> records;
    records.reserve(rows.size());
    for (const SqlRow& row : rows) records.append(Record::fromMap(row));
    return records;
}

}  // namespace tarvesk
