#pragma once

#include "base/features/widgets/message_bar_host.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The shared ways screens run what a user triggers: guarded against a second tap, reported in the
// message bar, and never letting a failure escape into the screen.
//
//   auto end = [=]() -> QCoro::Task<void> { co_await dao->end(id); };
//   co_await runGuarded(this, std::move(end), GuardOptions{.guardKey = "end:" + id, .successMessage = u"..."_s});
//   if (co_await confirmAction(this, message, title)) ...
//   auto write = [=] { return exporter->write(); };
//   const auto file = co_await runWithProgress(this, text, std::move(write));
//
// Name a lambda that captures by value before the co_await (README: coroutines under GCC 12).

namespace tarvesk {

struct GuardOptions {
    // While a run with this key is in flight, another run with it is skipped (it yields nothing).
    QString guardKey{};
    // Shown in the message bar after a success.
    QString successMessage{};
};

namespace detail {

template <typename>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

// What a guarded run yields: the operation's value, or nothing when it was skipped or failed; for an
// operation without a value, whether it ran and succeeded.
template <typename T>
using GuardedResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <typename F, typename... Args>
using OperationValue = typename TaskValue<std::invoke_result_t<F&, Args...>>::type;

// One run: holds its guard key in the process-wide set of keys in flight from start to end, whatever
// the outcome, and reports the outcome to the message bar host taken at the start.
class GuardedRun {
public:
    // None when the key is already in flight.
    static std::unique_ptr<GuardedRun> start(QWidget* context, const GuardOptions& options);
    ~GuardedRun();
    GuardedRun(const GuardedRun&) = delete;
    GuardedRun& operator=(const GuardedRun&) = delete;

    void succeeded();
    // Shows the failure bar with the friendly text; a failure to show it reaches the caller.
    void failed(const std::exception_ptr& error);

private:
    GuardedRun(QString key, QPointer<MessageBarHost> host, QString successMessage);

    QString key_;
    QPointer<MessageBarHost> host_;
    QString successMessage_;
};

// The dialog of runWithProgress: it cannot be dismissed; closing it is the run's own job.
class ProgressDialogHandle {
public:
    ProgressDialogHandle(QWidget* context, const QString& text);
    ~ProgressDialogHandle();  // closes this run's dialog, never another one
    ProgressDialogHandle(const ProgressDialogHandle&) = delete;
    ProgressDialogHandle& operator=(const ProgressDialogHandle&) = delete;

    void setText(const QString& text);

private:
    QPointer<QWidget> dialog_;
};

// The dialog of runCounted: opened only once the run has gone on for the delay, showing the text over
// "N من M" of the last count heard.
class CountedProgress {
public:
    CountedProgress(QWidget* context, QString text, std::chrono::milliseconds delay);
    CountedProgress(const CountedProgress&) = delete;
    CountedProgress& operator=(const CountedProgress&) = delete;

    void count(qsizetype done, qsizetype total);
    QString shownText() const;

private:
    void open();

    QPointer<QWidget> context_;
    QString text_;
    qsizetype done_ = 0;
    qsizetype total_ = 0;
    QTimer delay_;
    std::unique_ptr<ProgressDialogHandle> dialog_;
};

}  // namespace detail

// Runs the operation once (unless its guard key is in flight), reports success or the friendly error in
// the message bar, and yields its result or nothing.
template <typename F>
QCoro::Task<detail::GuardedResult<detail::OperationValue<F>>> runGuarded(QWidget* context, F operation,
                                                                         GuardOptions options = {}) {
    using T = detail::OperationValue<F>;
    const auto run = detail::GuardedRun::start(context, options);
    if (!run) co_return detail::GuardedResult<T>{};
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            run->failed(failure);
            co_return false;
        }
        run->succeeded();
        co_return true;
    } else {
        std::optional<T> result;
        try {
            result = co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            run->failed(failure);
            co_return std::nullopt;
        }
        run->succeeded();
        co_return result;
    }
}

// Asks a yes-or-no question in the warning dialog; true only for the confirm button.
QCoro::Task<bool> confirmAction(QWidget* context, QString message, QString title, QString confirmLabel = {});

// Shows a message in a dialog with one button, "حسناً", and returns once it is closed. The dialog's object
// name is dialogName, so that a caller's own dialog can be told apart.
QCoro::Task<void> showNotice(QWidget* context, QString title, QString message,
                             QString dialogName = QStringLiteral("NoticeDialog"));

// Runs the operation as runGuarded does (no key, no success message) behind a progress dialog that the
// user cannot close; the dialog closes when the run ends, after any failure bar is shown.
template <typename F>
QCoro::Task<detail::GuardedResult<detail::OperationValue<F>>> runWithProgress(QWidget* context, QString text,
                                                                              F operation) {
    const detail::ProgressDialogHandle dialog(context, text);
    co_return co_await runGuarded(context, std::move(operation));
}

// Hears how much of a write is done: `done` of `total` rows.
using CountReport = std::function<void(qsizetype done, qsizetype total)>;

// As runWithProgress, for a write of many rows that counts them: the operation is handed a CountReport,
// and the dialog, showing the text over "N من M", comes only once the run has taken longer than the
// delay, so a quick write shows none.
template <typename F>
QCoro::Task<detail::GuardedResult<detail::OperationValue<F, CountReport>>> runCounted(
    QWidget* context, QString text, F operation, std::chrono::milliseconds delay = std::chrono::seconds(1)) {
    auto progress = std::make_shared<detail::CountedProgress>(context, std::move(text), delay);
    // The count may come after the run ended; the weak pointer lets it fall silent then.
    CountReport report = [weak = std::weak_ptr<detail::CountedProgress>(progress)](qsizetype done, qsizetype total) {
        if (const auto alive = weak.lock()) alive->count(done, total);
    };
    auto run = [operation = std::move(operation), report] { return operation(report); };
    co_return co_await runGuarded(context, std::move(run));
}

}  // namespace tarvesk
