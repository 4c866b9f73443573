#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvesk::server {

// Wakes the threads that wait for the database to change. Writers bump a generation counter; a waiter
// remembers the generation it last saw and sleeps until it moves, the time runs out or the signal closes.
class ChangeSignal {
public:
    void bump() {
        {
            const std::lock_guard lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }

    // Ends every wait, now and later (the server is stopping).
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    std::uint64_t generation() const {
        const std::lock_guard lock(mutex_);
        return generation_;
    }

    bool isClosed() const {
        const std::lock_guard lock(mutex_);
        return closed_;
    }

    // Waits until the generation differs from `seen`, the deadline passes or the signal closes; returns
    // the generation then.
    std::uint64_t waitUntil(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return closed_ || generation_ != seen; });
        return generation_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    bool closed_ = false;
};

}  // namespace tarvesk::server
