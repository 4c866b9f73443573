#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_draft.h"
#include "receipts/features/receipts/scan_progress.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace tarvesk {

class ProviderContainer;

enum class ProgressOutcome { done, failed, skipped };

// How a run behind the scan progress dialog ended; value only when done, error only when failed.
template <typename T>
struct ProgressRun {
    ProgressOutcome outcome = ProgressOutcome::done;
    std::optional<T> value;
    std::exception_ptr error;
};

struct ProgressEnd {
    ProgressOutcome outcome = ProgressOutcome::done;
    std::exception_ptr error;
};

// Replaces what the progress dialog shows; does nothing once the run has ended or was skipped.
using ProgressReport = std::function<void(const ScanProgress&)>;

// What the receipts screen lends to the flows that add receipts (photos, files, pending reads), so that
// every flow saves, reports and shows progress the same way. It lives as long as context(): a flow keeps
// a QPointer to context() and stops quietly once that is gone, after every wait.
class ReceiptsScreenOps {
public:
    virtual ~ReceiptsScreenOps() = default;

    // Parent of the flows' dialogs and context of their guarded runs.
    virtual QWidget* context() = 0;
    virtual ProviderContainer& container() = 0;

    // Hides a message bar that is showing and shows the text in a new one.
    virtual void snack(const QString& text) = 0;
    // "تم حفظ الإيصال" / "تم حفظ N إيصالات", with the out-of-range note when one lies outside the range.
    virtual QString savedMessage(const QList<ExpenseReceipt>& receipts) const = 0;
    // The receipt form for the draft, then the save with its photo and, when given, its PDF; whether saved.
    virtual QCoro::Task<bool> openForm(ReceiptDraft draft, std::optional<QByteArray> sourceFile = std::nullopt) = 0;
    // Keeps the PDF for every saved receipt with an id; reports a failure in the message bar.
    virtual QCoro::Task<void> keepFile(QList<ExpenseReceipt> saved, QByteArray pdf) = 0;
    // Runs the task behind the scan progress dialog. A skipped task is not stopped: the caller's task
    // object is kept alive until it ends, and its outcome is ignored.
    virtual QCoro::Task<ProgressEnd> runProgress(QString message, std::function<QCoro::Task<void>(ProgressReport)> task,
                                                 bool skippable) = 0;

    template <typename T>
    QCoro::Task<ProgressRun<T>> withProgress(QString message, std::function<QCoro::Task<T>(ProgressReport)> task,
                                             bool skippable = false);

private:
    template <typename T>
    static QCoro::Task<void> storeResult(std::function<QCoro::Task<T>(ProgressReport)> task, ProgressReport report,
                                         std::shared_ptr<std::optional<T>> into) {
        *into = co_await task(std::move(report));
    }
};

template <typename T>
QCoro::Task<ProgressRun<T>> ReceiptsScreenOps::withProgress(QString message,
                                                            std::function<QCoro::Task<T>(ProgressReport)> task,
                                                            bool skippable) {
    auto value = std::make_shared<std::optional<T>>();
    std::function<QCoro::Task<void>(ProgressReport)> body = [task = std::move(task), value](ProgressReport report) {
        return storeResult<T>(task, std::move(report), value);
    };
    const ProgressEnd end = co_await runProgress(std::move(message), std::move(body), skippable);
    ProgressRun<T> run;
    run.outcome = end.outcome;
    run.error = end.error;
    if (end.outcome == ProgressOutcome::done) run.value = std::move(*value);
    co_return run;
}

}  // namespace tarvesk
