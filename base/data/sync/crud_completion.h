#pragma once

#include "base/data/sqlite/write_context.h"
#include "base/data/sync/crud_transaction.h"

#include <QString>

#include <optional>

namespace tarvesk {

// The target the extension is told while uploaded changes wait for a write checkpoint of their own.
inline const QString kPendingWriteCheckpoint = QStringLiteral("9223372036854775807");

// Inside the caller's write transaction: removes an uploaded transaction (and everything queued before
// it) from ps_crud and tells the extension what the next applied checkpoint must include, the way the
// extension expects. Without a write checkpoint, uploaded changes wait for one of their own.
void completeCrudTransaction(WriteContext& tx, const CrudTransaction& transaction,
                             const std::optional<QString>& writeCheckpoint = std::nullopt);

}  // namespace tarvesk
