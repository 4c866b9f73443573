/*
 * Carries receipt data from a saved receipt into an editable draft, applies form edits to copies
 * of it, and turns the result into a new receipt.
 */
#include "base/core/models/receipt_draft.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/date_utils_x.h"

#include <QDateTime>

namespace tarvesk {

ReceiptDraft ReceiptDraft::fromReceipt(const ExpenseReceipt& receipt) {
    ReceiptDraft draft;
    draft.amount = receipt.amount;
    draft.currency = receipt.currency;
    draft.date = receipt.date;
    draft.referenceNo = receipt.referenceNo;
    draft.category = receipt.category;
    draft.sender = receipt.sender;
    draft.recipient = receipt.recipient;
    draft.rawText = receipt.rawText;
    draft.source = receipt.source;
    draft.imageId = receipt.imageId;
    return draft;
}

ReceiptDraft ReceiptDraft::copyWith(const Changes& changes) const {
    ReceiptDraft next = *this;
    // One dereference yields the inner optional, so a given nullopt replaces the old amount; text
    // fields are cleared by giving an empty text.
    if (changes.amount) next.amount = *changes.amount;
    if (changes.category) next.category = *changes.category;
    if (changes.currency) next.currency = *changes.currency;
    if (changes.date) next.date = *changes.date;
    if (changes.recipient) next.recipient = *changes.recipient;
    if (changes.referenceNo) next.referenceNo = *changes.referenceNo;
    if (changes.sender) next.sender = *changes.sender;
    return next;
}

ExpenseReceipt ReceiptDraft::toReceipt() const {
    // Only presence is tested, so an amount of 0 passes on to create.
    if (!amount) throw ArgumentError(QStringLiteral("A receipt draft without an amount cannot be saved."));
    const QDate day = date.value_or(DateUtilsX::dateOnly(QDateTime::currentDateTime()));
    // Arguments match by position and several neighbours are texts, so a swapped pair would still
    // compile.
    return ExpenseReceipt::create(*amount, currency, day, referenceNo, category, sender, recipient, imageId, rawText,
                                  source);
}

}  // namespace tarvesk
