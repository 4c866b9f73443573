/*
 * Carries out what the user asks of one photographed receipt: opening its reading, dealing with a
 * failed one, or running a menu action. openRead branches on the reading status, sending a usable
 * result to review and a failure to readFailed, which turns the dialog's answer into a
 * pendingAction call. These are coroutines, and the screen may close while one waits. So a
 * QPointer to its widget is taken before the first wait and checked before the widget or container
 * is used again.
 */
#include "base/core/ocr/stored_reading.h"
#include "base/features/widgets/guarded_action.h"
#include "base/providers/session/session_values.h"
#include "receipts/features/receipts/drafts_review_dialog.h"
#include "receipts/features/receipts/pending_reads.h"
#include "receipts/features/receipts/receipts_screen_ops.h"
#include "receipts/features/receipts/scan_error_dialog.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QPointer>

namespace tarvesk {

namespace {

// In a session the photo table's change signal reloads the list already; a second reload would read
// it twice for one write.
void reloadPending(ProviderContainer& container) {
    // Without an active sync the pending list is invalidated by hand, so it is read again after a
    // write.
    if (!container.read(activeSyncProvider)) container.invalidate(pendingReadsProvider);
}

}  // namespace

PendingReadFlows::PendingReadFlows(ReceiptsScreenOps& ops)
    : ops_(ops) {}

QCoro::Task<void> PendingReadFlows::openRead(ReceiptImageRecord row) {
    const QPointer<QWidget> context(ops_.context());
    if (row.ocrStatus == OcrStatus::done) {
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block. Only ReceiptReadException is turned into the error dialog; another exception
        // passes on to whoever awaits openRead.
        std::exception_ptr failure;
        ReceiptReading reading;
        try {
            reading = ReceiptRead::parse(row.ocrResult.value_or(QString()), row.id);
        } catch (const ReceiptReadException&) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await readFailed(std::move(row), failure);
        } else {
            co_await review(std::move(row), std::move(reading));
        }
        co_return;
    }
    if (row.ocrStatus == OcrStatus::failed) {
        // Built before the row is moved into the call, since it reads ocrError. Wrapping it as an
        // exception_ptr lets readFailed treat a stored failure and a parse failure alike.
        const std::exception_ptr error = std::make_exception_ptr(ReceiptRead::fromStoredError(row.ocrError));
        co_await readFailed(std::move(row), error);
        co_return;
    }
    // Reached for none, pending and processing: there is nothing to open yet, so the user is only
    // told where the photo stands.
    ops_.snack(PendingReads::statusLabel(row));
}

// The number of drafts picks the path: none opens a nearly blank form, one opens the form filled
// in, and two or more go to the review list and are saved together.
QCoro::Task<void> PendingReadFlows::review(ReceiptImageRecord row, ReceiptReading reading) {
    const QPointer<QWidget> context(ops_.context());
    if (reading.drafts.isEmpty()) {
        ops_.snack(QStringLiteral(u"لم يتم العثور على مصروفات في الصورة. أدخل البيانات يدوياً."));
        ReceiptDraft draft;
        draft.currency = QStringLiteral("EGP");
        // The raw text and the image id go along, so the draft stays tied to its photo although no
        // expense was found in it.
        draft.rawText = reading.rawText;
        draft.source = ReceiptSource::handwrittenAi;
        draft.imageId = row.id;
        const std::optional<QByteArray> noFile;
        co_await ops_.openForm(std::move(draft), noFile);
        co_return;
    }
    if (reading.drafts.size() == 1) {
        ReceiptDraft only = reading.drafts.first();
        const std::optional<QByteArray> noFile;
        co_await ops_.openForm(std::move(only), noFile);
        co_return;
    }
    ProviderContainer& container = ops_.container();
    QWidget* parent = context.data();
    QList<ReceiptDraft> drafts = std::move(reading.drafts);
    const std::optional<QList<ExpenseReceipt>> chosen = co_await showDraftsReview(parent, container, std::move(drafts));
    // The screen may have closed during the dialog, and both a cancelled dialog and an empty
    // choice end here without a write.
    if (!context || !chosen || chosen->isEmpty()) co_return;
    const std::shared_ptr<ReceiptsNotifier> receipts = container.read(receiptsProvider.notifier());
    const QList<ExpenseReceipt> toSave = *chosen;
    // The lambda owns a shared_ptr to the notifier and its own copy of the list, so the save
    // borrows neither from the screen.
    auto save = [receipts, toSave] { return receipts->addAll(toSave); };
    // The key joins the action and the photo: for an id of a1 it is review:a1, distinct from
    // reread:a1 and discard:a1.
    const GuardOptions options{.guardKey = QStringLiteral("review:") + row.id,
                               .successMessage = ops_.savedMessage(toSave)};
    QWidget* host = context.data();
    co_await runGuarded(host, std::move(save), options);
}

// Retry becomes a reread; every other answer leads to the manual form for the same photo.
QCoro::Task<void> PendingReadFlows::readFailed(ReceiptImageRecord row, std::exception_ptr error) {
    const QPointer<QWidget> context(ops_.context());
    QWidget* parent = context.data();
    const ScanErrorAction answer = co_await showScanError(parent, std::move(error), true);
    if (!context) co_return;
    const PendingReadAction next = answer == ScanErrorAction::retry ? PendingReadAction::reread : PendingReadAction::manual;
    co_await pendingAction(std::move(row), next);
}

QCoro::Task<void> PendingReadFlows::pendingAction(ReceiptImageRecord row, PendingReadAction action) {
    const QPointer<QWidget> context(ops_.context());
    ProviderContainer& container = ops_.container();
    const QString id = row.id;
    switch (action) {
    case PendingReadAction::manual: {
        ReceiptDraft draft;
        draft.currency = QStringLiteral("EGP");
        draft.source = ReceiptSource::manual;
        draft.imageId = id;
        const std::optional<QByteArray> noFile;
        co_await ops_.openForm(std::move(draft), noFile);
        co_return;
    }
    case PendingReadAction::reread: {
        // The lambda captures a pointer because capturing the reference by value would copy the
        // container. The lambda is a coroutine too, and its captures live in the closure object,
        // so the closure must outlive the run.
        ProviderContainer* shared = &container;
        auto reread = [shared, id]() -> QCoro::Task<void> {
            const std::shared_ptr<ReceiptPhotos> photos = shared->read(receiptPhotosProvider);
            co_await photos->requestRead(id);
        };
        const GuardOptions options{.guardKey = QStringLiteral("reread:") + id,
                                   .successMessage = QStringLiteral(u"ستُقرأ الصورة من جديد.")};
        QWidget* parent = context.data();
        co_await runGuarded(parent, std::move(reread), options);
        // The container was obtained through the screen, so it is touched only while the screen's
        // widget still exists.
        if (context) reloadPending(container);
        co_return;
    }
    case PendingReadAction::discard: {
        const QString message = QStringLiteral(u"تُحذف الصورة وما قُرئ منها. لا يمكن التراجع.");
        const QString title = QStringLiteral(u"حذف الصورة؟");
        QWidget* parent = context.data();
        const bool confirmed = co_await confirmAction(parent, message, title);
        // Nothing is deleted unless the user agreed and the screen is still open; the parent
        // pointer taken above is used again only after this check.
        if (!confirmed || !context) co_return;
        ProviderContainer* shared = &container;
        auto discard = [shared, id]() -> QCoro::Task<void> {
            const std::shared_ptr<ReceiptPhotos> photos = shared->read(receiptPhotosProvider);
            co_await photos->discard(id);
        };
        const GuardOptions options{.guardKey = QStringLiteral("discard:") + id,
                                   .successMessage = QStringLiteral(u"تم حذف الصورة")};
        co_await runGuarded(parent, std::move(discard), options);
        if (context) reloadPending(container);
        co_return;
    }
    }
}

}  // namespace tarvesk
