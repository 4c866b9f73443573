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

// Awaits a worker's result on the awaiting coroutine's own thread. A failure on the worker reaches the
// caller as the very exception the worker threw (QtConcurrent wraps every exception that is not a
// QException).
template <typename Result>
QCoro::Task<Result> awaitWorker(QFuture<Result> future) {
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

// Runs a costly pure computation on the global thread pool and resumes the awaiting coroutine on its
// own thread with the result. The function must own copies of what it captured (plain data: bytes,
// texts, numbers, lists and maps of them) and touch no widget, database or open handle. A failure on
// the worker reaches the caller as the very exception the function threw.
template <typename Fn>
requires std::invocable<Fn&> QCoro::Task<std::invoke_result_t<Fn&>> runOffMainThread(Fn fn) {
    return awaitWorker(QtConcurrent::run(std::move(fn)));
}

}  // namespace tarvesk
