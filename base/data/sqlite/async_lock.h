#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>

namespace tarvesk {

// Lets coroutines on the UI thread take turns: one holder at a time, waiters resumed in arrival order
// from the event loop (never inside the releasing call). A waiter whose lock is destroyed never resumes.
class AsyncLock {
public:
    // Held turn; releases on destruction.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock)
            : lock_(lock) {}
        Guard(Guard&& other) noexcept
            : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        void release() {
            if (lock_) std::exchange(lock_, nullptr)->release();
        }

    private:
        AsyncLock* lock_ = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock& lock)
            : lock_(lock) {}
        bool await_ready() noexcept { return lock_.tryTake(); }
        void await_suspend(std::coroutine_handle<> waiter) { lock_.waiters_.push_back(waiter); }
        Guard await_resume() noexcept { return Guard(&lock_); }

    private:
        AsyncLock& lock_;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // co_await lock.acquire() gives a Guard once it is this caller's turn.
    Awaiter acquire() { return Awaiter(*this); }

    bool isLocked() const { return locked_; }

    // Called whenever the lock becomes free with nobody waiting.
    void setOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

private:
    bool tryTake() {
        if (locked_) return false;
        locked_ = true;
        return true;
    }
    void release();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    std::function<void()> onIdle_;
    QObject context_;  // resumptions are posted against it, so none runs after the lock is gone
};

}  // namespace tarvesk
