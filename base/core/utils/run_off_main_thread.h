#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QException>
#include <QtConcurrent/QtConcurrentRun>

#include <concepts>
#include <exception>
#include <type_traits>
#include <utility>

namespace tarvesk {

// Runs a costly pure computation on the global thread pool and resumes the awaiting coroutine on its
// own thread with the result. The function must own copies of what it captured (plain data: bytes,
// texts, numbers, lists and maps of them) and touch no widget, database or open handle. A failure on
// the worker reaches the caller as the very exception the function threw.
template <typename Fn>
requires std::invocable<Fn&> QCoro::Task<std::invoke_result_t<Fn&>> runOffMainThread(Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    auto future = QtConcurrent::run(std::move(fn));
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    } catch (const QUnhandledException& wrapped) {
        // QtConcurrent wraps every exception that is not a QException; hand back the original.
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

}  // namespace tarvesk
