/*
 * Turns picked files into saved receipts, one file at a time. importFiles copies what it needs,
 * lets the user pick and awaits importOne for each file; that reads the drafts and goes to the
 * form for one, or to the review and then saveChosen for several. Small and large saves both end
 * in saveNew, which drops repeated references before a single write, so the closing message can
 * compare the chosen count with the written one. The screen may close during a wait, so interface
 * work after one first checks the QPointer.
 */
#include "receipts/features/receipts/receipt_import_flow.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/state/provider_container.h"
#include "base/data/services/pdf/pdf_service.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/guarded_action.h"
#include "receipts/features/receipts/drafts_review_dialog.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <utility>

namespace tarvesk {

namespace {

QString noReceiptsMessage(const QStringList& warnings) {
    QStringList parts{QStringLiteral(u"لم يُعثر على إيصالات في الملف.")};
    // Two warnings at most follow the sentence, which keeps the message short; mid copes with a
    // shorter or empty list.
    parts += warnings.mid(0, 2);
    return parts.join(u' ');
}

QString skippedNote(qsizetype skipped) {
    return QStringLiteral(u" · ") + QStringLiteral(u"تم تجاهل ") + QString::number(skipped) +
           QStringLiteral(u" برقم مرجع محفوظ من قبل");
}

// The file itself, kept for the receipts made from it, when it is a PDF.
std::optional<QByteArray> sourcePdfOf(const PickedImportFile& file) {
    // Either sign is enough, so a PDF picked under another extension is still kept with its
    // receipts.
    if (file.name.toLower().endsWith(QLatin1String(".pdf")) || PdfService::isPdf(file.bytes)) return file.bytes;
    return std::nullopt;
}

// A coroutine's by-value parameters live in its frame, so the reader function and the file last
// until the awaited reading ends, even if the lambda that called this is gone.
QCoro::Task<ReceiptImport> readWith(ReceiptFileReading read, PickedImportFile file) {
    co_return co_await read(std::move(file));
}

// The chosen receipts without the references saved before, in one write; `report` hears how many of
// those left are written (none: told nothing).
QCoro::Task<QList<ExpenseReceipt>> saveNew(ProviderContainer& container, QList<ExpenseReceipt> chosen,
                                           ProgressReport report) {
    const std::shared_ptr<ReceiptsNotifier> receipts = container.read(receiptsProvider.notifier());
    QList<ExpenseReceipt> kept = co_await ReceiptImportFlow::withoutKnownReferences(container, std::move(chosen));
    // Stays an empty function when there is no report, and is passed to addAll that way.
    std::function<void(qsizetype)> saved;
    if (report) {
        const qsizetype total = kept.size();
        saved = [report, total](qsizetype done) {
            // With nothing left to write the fraction is 1.0 instead of 0 / 0; 50 of 200 gives
            // 0.25.
            report(ScanProgress{ReceiptImportFlow::savingMessage(done, total),
                                total == 0 ? 1.0 : double(done) / double(total)});
        };
        // Replaces the dialog's first text, which counted the chosen receipts, with the total left
        // after filtering: 250 chosen with 10 known references turns "0 of 250" into "0 of 240".
        saved(0);
    }
    co_return co_await receipts->addAll(std::move(kept), std::move(saved));
}

// The chosen receipts saved: behind the progress dialog,
// counting, when there are enough of them to take a while; none when the save failed (its error shown).
QCoro::Task<std::optional<QList<ExpenseReceipt>>> saveChosen(ReceiptsScreenOps& ops, QPointer<QWidget> screen,
                                                             QList<ExpenseReceipt> chosen) {
    ProviderContainer& container = ops.container();
    // 199 receipts are saved under runGuarded without a count; 200 go behind the progress dialog.
    if (chosen.size() < ReceiptImportFlow::kCountedSaveFrom) {
        // The lambda is no coroutine itself: it passes its captures to saveNew as arguments, which
        // are copied into that coroutine's frame and so survive the lambda.
        auto save = [&container, chosen] { return saveNew(container, chosen, ProgressReport()); };
        co_return co_await runGuarded(screen.data(), std::move(save));
    }
    std::function<QCoro::Task<QList<ExpenseReceipt>>(ProgressReport)> task = [&container, chosen](ProgressReport report) {
        return saveNew(container, chosen, std::move(report));
    };
    const QString saving = ReceiptImportFlow::savingMessage(0, chosen.size());
    const ProgressRun<QList<ExpenseReceipt>> run =
        co_await ops.withProgress<QList<ExpenseReceipt>>(saving, std::move(task), false);
    // The dialog's wait may have outlasted the screen, so this comes before ops is used to show
    // the error.
    if (!screen) co_return std::nullopt;
    if (run.outcome == ProgressOutcome::failed) {
        ops.snack(friendlyError(run.error));
        co_return std::nullopt;
    }
    co_return run.value;
}

// One file: read behind the progress dialog, then the form for one draft or the review for several.
// Everything it needs is passed in, as the flow may go with the screen while this waits.
QCoro::Task<void> importOne(ReceiptsScreenOps& ops, QPointer<QWidget> screen, ReceiptImportFlow::DraftsReview review,
                            PickedImportFile file) {
    const ReceiptFileReading read = ops.container().read(receiptFileReaderProvider);
    std::function<QCoro::Task<ReceiptImport>(ProgressReport)> task = [read, file](ProgressReport) {
        return readWith(read, file);
    };
    const QString reading = QStringLiteral(u"جاري قراءة الملف…");
    const ProgressRun<ReceiptImport> run = co_await ops.withProgress<ReceiptImport>(reading, std::move(task), false);
    if (!screen) co_return;
    if (run.outcome == ProgressOutcome::failed) {
        ops.snack(friendlyError(run.error));
        co_return;
    }
    if (!run.value) co_return;  // skipping is not offered
    const ReceiptImport& found = *run.value;
    const std::optional<QByteArray> pdf = sourcePdfOf(file);
    if (found.drafts.isEmpty()) {
        ops.snack(noReceiptsMessage(found.warnings));
        co_return;
    }
    if (found.drafts.size() == 1) {
        co_await ops.openForm(found.drafts.first(), pdf);
        co_return;
    }

    const std::optional<QList<ExpenseReceipt>> chosen = co_await review(screen, ops.container(), found.drafts);
    // A dismissed review and one with nothing chosen both end this file quietly; importFiles then
    // goes on to the next.
    if (!screen || !chosen || chosen->isEmpty()) co_return;
    const std::optional<QList<ExpenseReceipt>> saved = co_await saveChosen(ops, screen, *chosen);
    if (!screen || !saved) co_return;  // a failed save has shown its error

    // The count first, so that a PDF that cannot be kept is the message left showing.
    QString message = saved->isEmpty() ? QStringLiteral(u"لم يُحفظ شيء") : ops.savedMessage(*saved);
    // Five chosen and three written adds a note about two skipped, since saveNew drops receipts
    // just for a repeated reference.
    if (saved->size() < chosen->size()) message += skippedNote(chosen->size() - saved->size());
    ops.snack(message);
    // Handed over with the written receipts, not the chosen ones, so a skipped duplicate gets no
    // copy.
    if (pdf && !saved->isEmpty()) co_await ops.keepFile(*saved, *pdf);
}

}  // namespace

ReceiptImportFlow::ReceiptImportFlow(ReceiptsScreenOps& ops)
    : ReceiptImportFlow(ops, &showDraftsReview) {}

ReceiptImportFlow::ReceiptImportFlow(ReceiptsScreenOps& ops, DraftsReview review)
    : ops_(ops),
      review_(std::move(review)) {}

QString ReceiptImportFlow::positionMessage(int position, int count, const QString& name) {
    return QStringLiteral(u"ملف ") + QString::number(position) + QStringLiteral(u" من ") + QString::number(count) +
           QStringLiteral(u": ") + name;
}

QString ReceiptImportFlow::savingMessage(qsizetype done, qsizetype total) {
    return QStringLiteral(u"جاري حفظ الإيصالات…\n") + QString::number(done) + QStringLiteral(u" من ") +
           QString::number(total);
}

QCoro::Task<QList<ExpenseReceipt>> ReceiptImportFlow::withoutKnownReferences(ProviderContainer& container,
                                                                             QList<ExpenseReceipt> chosen) {
    const std::shared_ptr<ReceiptsDao> dao = container.read(receiptsDaoProvider);
    QStringList references;
    references.reserve(chosen.size());
    for (const ExpenseReceipt& receipt : std::as_const(chosen)) references.append(receipt.referenceNo);
    // Starts with the references already saved and grows in the loop, so one set catches repeats
    // of stored receipts and repeats within the batch. With A1 saved, the references A1, B2, " B2
    // " and an empty one leave the first B2 and the empty one, in their original order.
    QSet<QString> seen = co_await dao->knownReferences(std::move(references));
    QList<ExpenseReceipt> kept;
    for (ExpenseReceipt& receipt : chosen) {
        const QString reference = receipt.referenceNo.trimmed();
        // Without a reference there is nothing to compare, so such receipts are kept however many
        // there are.
        if (reference.isEmpty()) {
            kept.append(std::move(receipt));
            continue;
        }
        if (seen.contains(reference)) continue;
        seen.insert(reference);
        kept.append(std::move(receipt));
    }
    co_return kept;
}

QCoro::Task<void> ReceiptImportFlow::importFiles() {
    // Members are copied to locals before the first wait, because this object may be gone
    // afterwards; from there on ops is used once screen is known to be alive.
    ReceiptsScreenOps& ops = ops_;
    const DraftsReview review = review_;
    const QPointer<QWidget> screen = ops.context();
    const std::shared_ptr<FileDeliveryService> delivery = ops.container().read(fileDeliveryServiceProvider);
    auto pick = [delivery] { return delivery->pickImportFiles(); };
    const std::optional<QList<PickedImportFile>> picked = co_await runGuarded(screen.data(), std::move(pick));
    if (!screen || !picked || picked->isEmpty()) co_return;
    const int count = int(picked->size());
    for (int i = 0; i < count; ++i) {
        // The previous file's form, review or save may have ended with the screen closed, which
        // stops the remaining files.
        if (!screen) co_return;
        const PickedImportFile& file = picked->at(i);
        // A single file needs no position; the second of three is announced as 2 of 3 with its
        // name.
        if (count > 1) ops.snack(positionMessage(i + 1, count, file.name));
        co_await importOne(ops, screen, review, file);
    }
}

}  // namespace tarvesk
