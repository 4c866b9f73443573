/*
 * Describes the two receipt tables once and derives both schemas from that description.
 * syncedTables gives the definitions for the synced database, and localTable turns the same
 * definitions into CREATE statements for the older file database, so a column added to the list
 * reaches both.
 */
#include "schema/receipts/receipts_schema.h"

namespace tarvesk::ReceiptDb {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kText = ColumnType::Text;
constexpr auto kInteger = ColumnType::Integer;
constexpr auto kReal = ColumnType::Real;

// The order matters: localTable takes the tables by position. A third table would also need its
// own createTableSql entry there.
QList<TableDefinition> buildReceiptTables() {
    return {
        {u"expenses_receipts"_s,
         {{u"amount"_s, kReal},
          {u"currency"_s, kText},
          {u"date"_s, kText},
          {u"reference_no"_s, kText},
          {u"category"_s, kText},
          {u"sender"_s, kText},
          {u"recipient"_s, kText},
          {u"image_id"_s, kText},
          {u"raw_text"_s, kText},
          {u"source"_s, kText},
          {u"created_at"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {ascendingIndex(u"date"_s, {u"date"_s}), ascendingIndex(u"reference"_s, {u"reference_no"_s}),
          ascendingIndex(u"image"_s, {u"image_id"_s})}},
        {u"receipt_images"_s,
         {{u"storage_path"_s, kText},
          {u"thumbnail_storage_path"_s, kText},
          {u"upload_status"_s, kText},
          {u"ocr_status"_s, kText},
          {u"ocr_result"_s, kText},
          {u"ocr_error"_s, kText},
          {u"created_at"_s, kInteger},
          {u"created_by"_s, kText},
          {u"deleted_at"_s, kInteger}},
         {}},
    };
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QList<TableDefinition>& syncedTables() {
    static const QList<TableDefinition> tables = buildReceiptTables();
    return tables;
}

LocalTable localTable() {
    const QList<TableDefinition>& tables = syncedTables();
    return {u"expenses_receipts"_s,
            {createTableSql(tables.at(0)), createTableSql(tables.at(1)),
             u"CREATE INDEX idx_expenses_receipts_date ON expenses_receipts (date)"_s,
             u"CREATE INDEX idx_expenses_receipts_ref ON expenses_receipts (reference_no)"_s}};
}

}  // namespace tarvesk::ReceiptDb
