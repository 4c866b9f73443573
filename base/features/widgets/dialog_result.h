#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarvesk {

// co_await waitForDialog(dialog): resumes when the dialog finishes, with its result code, or with
// QDialog::Rejected when it is destroyed first, so an awaiting coroutine never hangs on a closed window.
class DialogResult {
public:
    explicit DialogResult(QDialog* dialog)
        : dialog_(dialog) {}

    bool await_ready() const noexcept { return dialog_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto state = std::make_shared<State>();
        state->waiting = waiting;
        state->result = &result_;
        const auto finish = [state](int result) {
            if (state->done) return;
            state->done = true;
            QObject::disconnect(state->finished);
            QObject::disconnect(state->destroyed);
            *state->result = result;
            state->waiting.resume();
        };
        state->finished = QObject::connect(dialog_, &QDialog::finished, dialog_, finish);
        state->destroyed = QObject::connect(dialog_, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    }

    int await_resume() const noexcept { return result_; }

private:
    struct State {
        std::coroutine_handle<> waiting;
        int* result = nullptr;
        bool done = false;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
    };

    QPointer<QDialog> dialog_;
    int result_ = QDialog::Rejected;
};

inline DialogResult waitForDialog(QDialog* dialog) { return DialogResult(dialog); }

// Waits for an open dialog that keeps what it answers in result() (an optional); yields that when the
// dialog was accepted, else none. The dialog goes afterwards.
template <typename Dialog>
auto acceptedResult(QPointer<Dialog> dialog) -> QCoro::Task<std::decay_t<decltype(dialog->result())>> {
    const int answer = co_await waitForDialog(dialog);
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    if (answer != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->result();
}

}  // namespace tarvesk
