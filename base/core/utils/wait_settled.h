#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvesk {

namespace detail {
template <typename T>
using Settled = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

// The failure is caught inside the coroutine: QCoro::waitFor never returns when its task throws.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, Settled<T>& out, std::exception_ptr& failure) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out = true;
        } else {
            out = co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

// Runs a coroutine to its end on this thread, spinning a nested event loop meanwhile, and gives its value;
// its failure is thrown here.
template <typename T>
T waitSettled(QCoro::Task<T> task) {
    detail::Settled<T> out;
    std::exception_ptr failure;
    QCoro::waitFor(detail::settle(std::move(task), out, failure));
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*out);
}

}  // namespace tarvesk
