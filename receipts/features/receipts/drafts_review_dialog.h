#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_draft.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <optional>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// Several receipts read from one photo or file: the user ticks those to keep (only drafts with an amount
// can be ticked), may correct any in the receipt form, and saves the ticked ones together. Yields their
// receipts in list order, which the caller writes, or nothing when cancelled or dismissed.
QCoro::Task<std::optional<QList<ExpenseReceipt>>> showDraftsReview(QWidget* context, ProviderContainer& container,
                                                                   QList<ReceiptDraft> drafts);

}  // namespace tarvesk
