/*
 * Takes a receipt photo from the picker to a filled form or to the photo store. add() hands one
 * path to processPicked() or several to processMany(), which can pass them to processPicked() in
 * turn; recoverLostPhoto() joins there as well. For reading on the device, readPhoto() yields a
 * text, parseOffScreen() makes a draft of it and openForm() shows it, with a manual draft holding
 * the path as the fallback. The flows that wait keep a local QPointer to the screen and test it
 * before using ops_ again, because this object may be destroyed during a co_await.
 */
#include "receipts/features/receipts/receipt_photo_flows.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/errors/logging.h"
#include "base/core/models/receipt_draft.h"
#include "base/core/ocr/receipt_text_parsing.h"
#include "base/core/ocr/text_ocr_service.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/features/widgets/guarded_action.h"
#include "base/providers/session/session_values.h"
#include "receipts/features/receipts/receipts_screen_ops.h"
#include "receipts/features/receipts/scan_dialogs.h"
#include "receipts/features/receipts/scan_error_dialog.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <qcoro/qcorotimer.h>
#include <QScopeGuard>

#include <chrono>
#include <memory>

namespace tarvesk {

namespace {

const QString& arabicOnlyMessage() {
    static const QString text = QStringLiteral(u"القراءة العربية تتم على الجهاز وقد تستغرق نصف دقيقة.");
    return text;
}

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The parser runs its many patterns over the whole text: on a worker, so the screen keeps drawing.
QCoro::Task<ReceiptDraft> parseOffScreen(QString text, QString path) {
    // Both strings move into the closure, so the worker thread reads only what the closure owns
    // and nothing that belongs to the screen.
    auto parse = [text = std::move(text), path = std::move(path)] { return ReceiptTextParsing::parse(text, path); };
    co_return co_await runOffMainThread(std::move(parse));
}

// The reading behind the progress dialog: the fast reader first unless only the Arabic one is asked for;
// its text stands when it holds an amount, and is the fallback when the Arabic reader finds nothing.
QCoro::Task<std::optional<QString>> readPhoto(std::shared_ptr<TextOcrService> fast,
                                              std::shared_ptr<TextOcrService> arabic, bool arabicOnly, QString path,
                                              ProgressReport report) {
    // Stays nullopt when the fast reader is not asked for or throws; otherwise it holds whatever
    // was read, even a blank text. Both fallbacks further down depend on that difference.
    std::optional<QString> fastText;
    if (!arabicOnly) {
        try {
            // An empty callback: nothing is reported to the dialog until the Arabic pass begins.
            const OcrProgressCallback silent;
            const QString text = co_await fast->recognize(path, silent);
            fastText = text;
        } catch (const std::exception& error) {
            // A std::exception from the fast reader is only logged, as the Arabic reader still
            // gets its turn. Anything else thrown leaves the function.
            qCDebug(lcUi).noquote() << QStringLiteral("Fast receipt reader failed: ") + QString::fromUtf8(error.what());
        }
        if (fastText) {
            const QString readText = *fastText;  // named: no temporaries inside a co_await
            // This draft serves the amount test alone. The caller gets the text, and
            // extractOnDevice() parses it again for the form.
            const ReceiptDraft draft = co_await parseOffScreen(readText, path);
            const std::optional<double> amount = draft.amount;
            // An amount of 12.5 ends the reading here; a missing amount, 0 or a negative one sends
            // the photo on to the Arabic reader.
            if (amount && *amount > 0) co_return fastText;
        }
    }
    const QString stage =
        arabicOnly ? arabicOnlyMessage() : QStringLiteral(u"لم يجد القارئ السريع مبلغاً، جاري القراءة بالقارئ العربي.");
    // Sent before recognize() starts, so the new stage is announced without waiting for the
    // reader's first progress call.
    report(ScanProgress{stage, std::nullopt});
    const OcrProgressCallback onProgress = [report, stage](const OcrProgress& progress) {
        report(ScanProgress::ofReader(progress, stage));
    };
    // Keeps the Arabic reader's error until it is known whether the fast text can stand in for it.
    std::exception_ptr failure;
    try {
        const QString text = co_await arabic->recognize(path, onProgress);
        if (!text.trimmed().isEmpty()) co_return text;
        // A blank Arabic result is not an error. The fast text goes back as it is, possibly
        // nullopt or blank, and extractOnDevice() then opens the manual form.
        co_return fastText;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the fast text counts only if it holds more than white space; otherwise the
    // Arabic reader's own error goes on to the caller.
    if (!isBlank(fastText)) co_return fastText;
    std::rethrow_exception(failure);
}

// Both parameters are taken by value, so the coroutine's frame keeps the store and the path alive
// until adopt() is done, even if the caller's closure has gone.
QCoro::Task<void> adoptForReading(std::shared_ptr<ReceiptPhotos> photos, QString path) {
    co_await photos->adopt(path, true);
}

}  // namespace

// ops is held by reference and must outlive this object. The screen is only watched: screen_ turns
// null when the widget is destroyed.
ReceiptPhotoFlows::ReceiptPhotoFlows(ReceiptsScreenOps& ops)
    : ops_(ops),
      screen_(ops.context()) {}

ReceiptDraft ReceiptPhotoFlows::manualDraft(const std::optional<QString>& imagePath) {
    ReceiptDraft draft;
    draft.source = ReceiptSource::manual;
    draft.imagePath = imagePath;
    return draft;
}

QCoro::Task<bool> ReceiptPhotoFlows::openForm(ReceiptDraft draft) {
    // Named: no temporaries inside the co_await (README, coroutines under GCC 12).
    const std::optional<QByteArray> noFile;
    co_return co_await ops_.openForm(std::move(draft), noFile);
}

void ReceiptPhotoFlows::invalidateReads() {
    // In a session the photo table's change signal reloads both lists; invalidating them as well would
    // read each twice for one write.
    ProviderContainer& container = ops_.container();
    if (container.read(activeSyncProvider)) return;
    container.invalidate(pendingReadsProvider);
    container.invalidate(waitingUploadsProvider);
}

QCoro::Task<void> ReceiptPhotoFlows::add() {
    // Every wait may outlive the screen and this object with it: only locals are used until it is checked.
    const QPointer<QWidget> screen = screen_;
    const std::optional<AddReceiptChoice> choice = co_await showAddReceiptChoice(screen);
    if (!choice || !screen) co_return;
    if (*choice == AddReceiptChoice::manual) {
        ReceiptDraft draft = manualDraft(std::nullopt);
        co_await openForm(std::move(draft));
        co_return;
    }
    const std::shared_ptr<ReceiptImageSource> source = ops_.container().read(receiptImageSourceProvider);
    // Captures the source and not this object, so the pick can finish after the screen has gone.
    auto pick = [source] { return source->fromGalleryMany(); };
    const std::optional<QStringList> paths = co_await runGuarded(screen.data(), std::move(pick));
    if (!paths || paths->isEmpty()) co_return;
    if (!screen) {
        // No flow will take these paths over any more, so they are released here. Otherwise that
        // duty passes to processPicked() or processMany().
        for (const QString& path : *paths) source->release(path);
        co_return;
    }
    if (paths->size() == 1) {
        co_await processPicked(paths->first());
    } else {
        co_await processMany(*paths);
    }
}

// Takes over the release of one path: the scope guard is set before the first wait and runs when
// the coroutine ends, after the awaited form, upload or reading. A caller must not release the
// same path again.
QCoro::Task<void> ReceiptPhotoFlows::processPicked(QString path) {
    const QPointer<QWidget> screen = screen_;
    ProviderContainer& container = ops_.container();
    const std::shared_ptr<ReceiptImageSource> source = container.read(receiptImageSourceProvider);
    // Whatever happens below, failures included, the path goes back to the source.
    const auto release = qScopeGuard([source, path] { source->release(path); });
    const std::shared_ptr<TextOcrService> arabic = container.read(arabicOcrProvider);
    const std::shared_ptr<TextOcrService> fast = container.read(latinOcrProvider);
    // The models load while the user chooses.
    runDetached([arabic] { return arabic->warmUp(); }, "Warming up the receipt reader");
    const std::optional<ExtractionMethod> method =
        co_await showExtractionChoice(screen, container, arabic->isAvailable(), fast->isAvailable(), path);
    if (!method || !screen) co_return;
    switch (*method) {
    case ExtractionMethod::manual: {
        // The photo is adopted only when its receipt is saved.
        ReceiptDraft draft = manualDraft(path);
        co_await openForm(std::move(draft));
        break;
    }
    case ExtractionMethod::server: co_await sendToServer(path); break;
    case ExtractionMethod::arabic: co_await extractOnDevice(path, true); break;
    case ExtractionMethod::latin: co_await extractOnDevice(path, false); break;
    }
}

// Returns true once the photo is adopted, even if the screen has gone meanwhile. Only the reload
// of the lists is skipped then, because invalidateReads() needs ops_.
QCoro::Task<bool> ReceiptPhotoFlows::sendToServer(QString path) {
    const QPointer<QWidget> screen = screen_;
    // Held as a pointer so the closure can copy it and needs no access to this object.
    ProviderContainer* container = &ops_.container();
    auto store = [container, path] {
        // Read inside the guarded run: outside a session it fails with its own message.
        return adoptForReading(container->read(receiptPhotosProvider), path);
    };
    const GuardOptions options{
        .guardKey = {},
        .successMessage = QStringLiteral(u"تم حفظ الصورة. ستُقرأ على الخادم وتظهر نتيجتها هنا للمراجعة.")};
    const bool stored = co_await runGuarded(screen.data(), std::move(store), options);
    if (!stored) co_return false;
    if (screen) invalidateReads();
    co_return true;
}

// While the screen lives, each outcome ends in a form: a skipped, failed or blank reading opens a
// manual draft with the photo, a finished one the parsed draft. The path is not released here;
// processPicked() does that after this returns.
QCoro::Task<void> ReceiptPhotoFlows::extractOnDevice(QString path, bool arabicOnly) {
    const QPointer<QWidget> screen = screen_;
    ProviderContainer& container = ops_.container();
    const std::shared_ptr<TextOcrService> fast = container.read(latinOcrProvider);
    const std::shared_ptr<TextOcrService> arabic = container.read(arabicOcrProvider);
    const QString first = arabicOnly ? arabicOnlyMessage() : QStringLiteral(u"جاري قراءة النص من الصورة…");
    std::function<QCoro::Task<std::optional<QString>>(ProgressReport)> task =
        [fast, arabic, arabicOnly, path](ProgressReport report) {
            // The lambda is not a coroutine itself. readPhoto() takes its arguments by value into
            // its own frame, so the reading does not depend on this closure staying alive.
            return readPhoto(fast, arabic, arabicOnly, path, std::move(report));
        };
    const ProgressRun<std::optional<QString>> run =
        co_await ops_.withProgress<std::optional<QString>>(first, std::move(task), true);
    if (!screen) co_return;
    switch (run.outcome) {
    case ProgressOutcome::skipped: {
        ReceiptDraft draft = manualDraft(path);
        co_await openForm(std::move(draft));
        co_return;
    }
    case ProgressOutcome::failed: {
        co_await showScanError(screen, run.error, false);
        if (!screen) co_return;
        // Whichever button: the photo is never lost.
        ReceiptDraft draft = manualDraft(path);
        co_await openForm(std::move(draft));
        co_return;
    }
    case ProgressOutcome::done: break;
    }
    // An optional within an optional: the outer one is empty when the run gave no value, the inner
    // one when no text was found. Both become nullopt here.
    const std::optional<QString> text = run.value.value_or(std::nullopt);
    if (isBlank(text)) {
        ops_.snack(QStringLiteral(u"لم يتم العثور على نص في الصورة. أدخل البيانات يدوياً."));
        ReceiptDraft draft = manualDraft(path);
        co_await openForm(std::move(draft));
        co_return;
    }
    // isBlank() has already ruled out nullopt, so there is a text to take.
    const QString readText = *text;  // named: no temporaries inside a co_await
    ReceiptDraft read = co_await parseOffScreen(readText, path);
    if (!screen) co_return;
    co_await openForm(std::move(read));
}

// Must see to the release of the paths it is given. One by one, processPicked() releases those
// handed to it and the loop releases the rest once the screen has gone; in a batch they are all
// released together at the end.
QCoro::Task<void> ReceiptPhotoFlows::processMany(QStringList paths) {
    const QPointer<QWidget> screen = screen_;
    const std::shared_ptr<ReceiptImageSource> source = ops_.container().read(receiptImageSourceProvider);
    const auto n = paths.size();
    const std::optional<BatchChoice> choice = co_await showBatchChoice(screen, static_cast<int>(n));
    if (!choice || !screen) {
        for (const QString& path : paths) source->release(path);
        co_return;
    }
    if (*choice == BatchChoice::oneByOne) {
        for (qsizetype i = 0; i < n; ++i) {
            if (!screen) {
                source->release(paths[i]);
                // Goes on rather than stopping, as each remaining path still has to be released.
                continue;
            }
            ops_.snack(QStringLiteral(u"صورة ") + QString::number(i + 1) + QStringLiteral(u" من ") +
                       QString::number(n));
            // The last photo's form closes in the turn of its tap; the next photo's choice is built in a
            // turn of its own, so that neither turn holds the screen long.
            if (i > 0) {
                const std::chrono::milliseconds nextTurn(0);  // named: no temporaries inside a co_await
                co_await QCoro::sleepFor(nextTurn);
            }
            // Even a wait of zero lets the event loop run, and the screen may have closed in that
            // turn.
            if (!screen) {
                source->release(paths[i]);
                continue;
            }
            // Dismissing the choice for one photo skips that photo only: nothing is reported back,
            // and the loop moves on to the next.
            co_await processPicked(paths[i]);
        }
        co_return;
    }

    ops_.snack(QStringLiteral(u"جاري حفظ ") + QString::number(n) + QStringLiteral(u" صور…"));
    ProviderContainer& container = ops_.container();
    int count = 0;
    std::exception_ptr failure;
    std::shared_ptr<ReceiptPhotos> photos;
    try {
        photos = container.read(receiptPhotosProvider);
    } catch (...) {
        // photos is still null in this case, but the loop breaks on failure before using it, and
        // the code below still releases the paths.
        failure = std::current_exception();
    }
    // One after another, never in parallel.
    for (const QString& path : paths) {
        // Tested before each photo, so the first failure or a closed screen ends the batch. Photos
        // adopted until then stay adopted.
        if (failure || !screen) break;
        try {
            co_await photos->adopt(path, true);
            ++count;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // If the third of five photos fails, count is 2 and the message gives that number with the
    // reason; the last two are not tried.
    if (failure && screen) {
        ops_.snack(QStringLiteral(u"توقف الإرسال بعد ") + QString::number(count) + QStringLiteral(u" صورة: ") +
                   friendlyError(failure));
    }
    // Waits until the loop is over, so no path is released while adopt() is still working on it.
    // Paths that were not adopted are released too.
    for (const QString& path : paths) source->release(path);
    if (!screen) co_return;
    // Done after a failure as well, since some photos may have been stored before it.
    invalidateReads();
    if (!failure && count == n) {
        ops_.snack(QStringLiteral(u"تم حفظ ") + QString::number(count) +
                   QStringLiteral(u" صورة. ستُقرأ على الخادم وتظهر نتائجها هنا للمراجعة."));
    }
}

QCoro::Task<void> ReceiptPhotoFlows::recoverLostPhoto() {
    const QPointer<QWidget> screen = screen_;
    const std::shared_ptr<ReceiptImageSource> source = ops_.container().read(receiptImageSourceProvider);
    std::optional<QString> path;
    try {
        path = co_await source->retrieveLost();
    } catch (...) {
        // Counts as none.
        logSwallowed(lcUi, "Asking for a lost photo", std::current_exception());
    }
    // Stands outside the try block, so an error while processing the photo is not swallowed as a
    // failed search for one.
    if (path && screen) co_await processPicked(*path);
}

}  // namespace tarvesk
