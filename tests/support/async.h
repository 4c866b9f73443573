#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

// Readable failure messages for Qt strings in GoogleTest.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tarvesk::test {

namespace detail {
// Wraps a task so that a failure is caught inside the coroutine and rethrown to the caller afterwards.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& out,
                          std::exception_ptr& error) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out = true;
        } else {
            out = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
}
}  // namespace detail

// Runs a coroutine to completion on this (the UI) thread, spinning the event loop meanwhile; a failure
// of the coroutine is rethrown here.
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    std::exception_ptr error;
    QCoro::waitFor(detail::capture(std::move(task), out, error));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*out);
}

// Spins the event loop until the condition holds or the time runs out; returns the condition.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued events and finished coroutines run.
inline void spin(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

}  // namespace tarvesk::test
