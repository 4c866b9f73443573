#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// One queued local change, as the extension recorded it in ps_crud.
struct CrudEntry {
    enum class Op { Put, Patch, Delete };

    qint64 clientId = 0;  // the ps_crud row id, increasing
    Op op = Op::Put;
    QString table;
    QString id;
    std::optional<qint64> transactionId;
    // PUT: the row's non-null columns; PATCH: only the changed columns; DELETE: empty.
    QVariantMap data;

    bool operator==(const CrudEntry&) const = default;

    // "PUT", "PATCH" or "DELETE".
    static QString opName(Op op);
};

// The changes of one local transaction, in the order they were made.
struct CrudTransaction {
    QList<CrudEntry> entries;
    std::optional<qint64> transactionId;

    qint64 lastClientId() const { return entries.isEmpty() ? 0 : entries.last().clientId; }
};

}  // namespace tarvesk
