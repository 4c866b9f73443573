/*
 * Gives the base model its two row readers: the receipt's id, empty when unset, and its category.
 */
#include "receipts/features/receipts/receipt_list_model.h"

namespace tarvesk {

ReceiptListModel::ReceiptListModel(QObject* parent)
    : KeyedListModel(
          [](const ExpenseReceipt& receipt) { return receipt.id.value_or(QString()); },
          [](const ExpenseReceipt& receipt) { return receipt.category; }, parent) {}

}  // namespace tarvesk
