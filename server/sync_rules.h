#pragma once

#include "server/row_store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarvesk::server {

// Where a row lives for replication and which buckets a user's device receives:
//   core[]                   the plant's shared tables, for every user with "core"
//   operations_recent[]      sessions, phases, pauses, deliveries and their events inside the history window
//   operations_history[]     the same rows older than the window, only when the device asks for all history
//   finance[]                plan prices, with "module_finance"
//   finance_recent[]         delivery prices and the receipts module's tables inside the window, with
//   finance_history[]        "module_finance"; older ones only with all history
//   grants["<user id>"]      the user's own access grants
// An operational row's age is its own time (a session's start, a delivery's scheduled date...); rows
// without one count as recent.
class SyncRules {
public:
    struct Placement {
        QString bucket;
        std::optional<qint64> ageMs;  // set for rows that move with the history window
    };

    // The bucket of a row, given the window's cutoff (rows older than it go to history).
    static Placement place(const TableDefinition& table, const RowValues& row, qint64 cutoffMs);

    // The buckets of a user with these resources, in a fixed order.
    static QStringList bucketsFor(const QString& userId, const QStringList& resources, bool allHistory);

    // Each windowed bucket with its history counterpart.
    static const QList<std::pair<QString, QString>>& windowedBuckets();

    static QString grantsBucket(const QString& userId);
};

}  // namespace tarvesk::server
