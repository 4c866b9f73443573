#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_draft.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// The one form of a receipt: typed by hand (no draft), reviewed after a reading or an import (a draft not
// typed by hand), or edited (an existing receipt, whose id, photo, text, source and creation time stay).
// Yields the receipt to save, which the caller writes, or nothing when cancelled or dismissed. Before it
// yields, a reference already used by another live receipt is asked about, unless checkDuplicates is off;
// a failing look-up is reported and does not stop the save.
QCoro::Task<std::optional<ExpenseReceipt>> showReceiptForm(QWidget* context, ProviderContainer& container,
                                                           std::optional<ReceiptDraft> draft,
                                                           std::optional<ExpenseReceipt> existing = std::nullopt,
                                                           bool checkDuplicates = true);

}  // namespace tarvesk
