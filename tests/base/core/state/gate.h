#pragma once

#include "tests/support/async.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tarvesk::test {

// An asynchronous step a test finishes by hand: `co_await gate.wait()` suspends until open(value).
template <typename T>
class Gate {
public:
    auto wait() {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const noexcept { return gate->value_.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { gate->waiters_.push_back(handle); }
            T await_resume() const { return *gate->value_; }
        };
        return Awaiter{this};
    }

    void open(T value) {
        value_ = std::move(value);
        for (const auto handle : std::exchange(waiters_, {})) handle.resume();
    }

    bool isWaitedOn() const { return !waiters_.empty(); }

private:
    std::optional<T> value_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Runs a task to completion and gives what it threw (null when it returned); test::await would never
// return from a task that throws.
template <typename T>
std::exception_ptr awaitError(QCoro::Task<T> task) {
    struct Caught {
        std::exception_ptr error;
    };
    return await([](QCoro::Task<T> awaited) -> QCoro::Task<Caught> {
               try {
                   co_await awaited;
               } catch (...) {
                   co_return Caught{std::current_exception()};
               }
               co_return Caught{};
           }(std::move(task)))
        .error;
}

// Whether the exception is of type E.
template <typename E>
bool isError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace tarvesk::test
