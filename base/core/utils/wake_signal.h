#pragma once

#include <QObject>

#include <coroutine>
#include <vector>

namespace tarvesk {

// Lets coroutines wait for "something changed": co_await wait() resumes on a later notify(), from the
// event loop. Several notifies before the waiters resume count as one, so a waiter looks at the state
// it waits for, and waits again when it is not there yet. Unlike awaiting a signal through a queued
// connection, a burst of notifies never reaches a waiter that has already moved on.
class WakeSignal : public QObject {
public:
    struct Awaiter {
        WakeSignal& signal;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { signal.waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{*this}; }

    void notify() {
        if (waiters_.empty() || scheduled_) return;
        scheduled_ = true;
        // Posted to this object, so it is dropped when the object goes first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                scheduled_ = false;
                const std::vector<std::coroutine_handle<>> waiters = std::move(waiters_);
                waiters_.clear();
                for (const std::coroutine_handle<> waiter : waiters) waiter.resume();
            },
            Qt::QueuedConnection);
    }

private:
    std::vector<std::coroutine_handle<>> waiters_;
    bool scheduled_ = false;
};

}  // namespace tarvesk
