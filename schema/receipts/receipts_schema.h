#pragma once

// The expense receipts module's part of the synced schema.

#include "schema/local_table.h"
#include "schema/synced_schema.h"

namespace tarvesk::ReceiptDb {

// `expenses_receipts` and `receipt_images`, both synced.
const QList<TableDefinition>& syncedTables();
// Its tables in the older file database, counted by `expenses_receipts`.
LocalTable localTable();

}  // namespace tarvesk::ReceiptDb
