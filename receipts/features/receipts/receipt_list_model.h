#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/features/widgets/keyed_list_model.h"

namespace tarvesk {

// The listed receipts for the table and the cards, kept by receipt id; the category is the row's text.
class ReceiptListModel : public KeyedListModel<ExpenseReceipt> {
public:
    explicit ReceiptListModel(QObject* parent = nullptr);
};

}  // namespace tarvesk
