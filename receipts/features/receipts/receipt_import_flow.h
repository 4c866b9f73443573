#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/picked_import_file.h"
#include "base/core/models/receipt_draft.h"
#include "receipts/features/receipts/receipts_screen_ops.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// The import button: receipt files (PDF or workbook) picked by the user become saved receipts, one file
// after another. One draft goes to the receipt form, several to the drafts review; receipts whose
// reference number repeats one earlier in the batch or one already saved are skipped, and a PDF is kept
// on this device for each receipt made from it.
class ReceiptImportFlow {
public:
    // The receipts the user chose in the review, none when it was dismissed.
    using DraftsReview = std::function<QCoro::Task<std::optional<QList<ExpenseReceipt>>>(
        QWidget* context, ProviderContainer& container, QList<ReceiptDraft> drafts)>;

    explicit ReceiptImportFlow(ReceiptsScreenOps& ops);
    ReceiptImportFlow(ReceiptsScreenOps& ops, DraftsReview review);

    QCoro::Task<void> importFiles();

    // From this many chosen receipts on, their save shows its progress.
    static constexpr qsizetype kCountedSaveFrom = 200;

    // "ملف i من n: <name>"
    static QString positionMessage(int position, int count, const QString& name);
    // "جاري حفظ الإيصالات…", then "done من total" on its own line.
    static QString savingMessage(qsizetype done, qsizetype total);
    // The chosen receipts without those whose reference repeats an earlier one or a saved receipt's.
    static QCoro::Task<QList<ExpenseReceipt>> withoutKnownReferences(ProviderContainer& container,
                                                                     QList<ExpenseReceipt> chosen);

private:
    ReceiptsScreenOps& ops_;
    DraftsReview review_;
};

}  // namespace tarvesk
