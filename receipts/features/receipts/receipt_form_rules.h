#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_draft.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvesk {

// edit: an existing receipt; extracted: a reading, the backend or an import filled the draft; else new.
enum class ReceiptFormMode { edit, extracted, fresh };

ReceiptFormMode receiptFormMode(const ReceiptDraft& draft, bool editsExisting);
QString receiptFormTitle(ReceiptFormMode mode);

// The amount field's first text: empty for none or not above zero, 1500 for 1500.0, 12.75 for 12.75.
QString initialAmountText(std::optional<double> amount);

// A receipt found with the same reference counts as a duplicate unless it is the one being edited.
bool isOtherReceipt(const std::optional<ExpenseReceipt>& found, const std::optional<QString>& editedId);

// The first six distinct names of the categories in use (most used first), then the usual ones.
QStringList categoryChips(const QStringList& inUse);

}  // namespace tarvesk
