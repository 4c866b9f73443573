/*
 * Passes sole ownership of a cancel callback from handle to handle, so one subscription is
 * cancelled by whichever handle holds it last.
 */
#pragma once

#include <functional>
#include <utility>

namespace tarvesk {

// A running subscription; cancels itself when destroyed or when cancel() is called, once.
class WatchHandle {
public:
    WatchHandle() = default;
    explicit WatchHandle(std::function<void()> cancel)
        : cancel_(std::move(cancel)) {}
    // A moved-from std::function has an unspecified value, so the source is set to null
    // explicitly.
    WatchHandle(WatchHandle&& other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr)) {}
    WatchHandle& operator=(WatchHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    WatchHandle(const WatchHandle&) = delete;
    WatchHandle& operator=(const WatchHandle&) = delete;
    ~WatchHandle() { cancel(); }

    void cancel() {
        // Emptied before the call, so a callback that reaches this handle again finds nothing to
        // cancel.
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

}  // namespace tarvesk
