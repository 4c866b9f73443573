/*
 * Gives KeyedListModel the same function twice, so a photo's id serves as both key and text.
 */
#include "receipts/features/receipts/pending_reads_model.h"

namespace tarvesk {

PendingReadsModel::PendingReadsModel(QObject* parent)
    : KeyedListModel([](const ReceiptImageRecord& record) { return record.id; },
                     [](const ReceiptImageRecord& record) { return record.id; }, parent) {}

}  // namespace tarvesk
