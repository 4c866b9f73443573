#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/async_value.h"
#include "base/core/state/container_core.h"
#include "base/core/state/ref.h"
#include "base/core/state/state_element.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvesk::detail {

// An element whose state is an AsyncValue. Every build has a number; an outcome that arrives for a
// number that is no longer current (the build was superseded, or the provider disposed) is dropped.
// Coroutines hold the element only weakly, so a late outcome never touches freed memory.
template <typename T>
class AsyncElement : public StateElement<AsyncValue<T>> {
public:
    using Start = std::function<QCoro::Task<T>(Ref&)>;
    using StateElement<AsyncValue<T>>::StateElement;

    AsyncValue<T> current() const { return this->hasState() ? this->state() : AsyncValue<T>::loading(); }

    // The outcome of build `generation` (for a stream, one of its events).
    void settle(quint64 generation, AsyncValue<T> outcome) {
        if (this->isDisposed() || generation != this->generation()) return;
        if (syncPart_) {
            syncOutcome_ = std::move(outcome);
            return;
        }
        const Batch batch(this->core());
        commitAsync(std::move(outcome), false);
    }

    // A state set from outside the build (a notifier method). Settled data replaces a build in flight.
    void replace(AsyncValue<T> next) {
        if (this->isDisposed()) return;
        if (syncPart_) {
            syncOutcome_ = std::move(next);
            return;
        }
        const Batch batch(this->core());
        if (!next.isLoading() && current().isLoading()) this->supersede();
        commitAsync(std::move(next), false);
    }

    // The settled value of the current build, building first when stale; rethrows a build error.
    static QCoro::Task<T> awaitValue(std::weak_ptr<AsyncElement> weak) {
        for (;;) {
            std::optional<AsyncValue<T>> settled;
            {
                const auto element = weak.lock();
                if (!element || element->isDisposed()) {
                    throw ProviderStateError("an awaited provider was disposed");
                }
                const Batch batch(element->core());
                element->ensureFresh();
                if (!element->current().isLoading()) settled = element->current();
            }
            if (settled) {
                if (settled->hasError()) std::rethrow_exception(settled->error());
                co_return settled->value();
            }
            // Named: see the README, "Developing" (coroutines under GCC 12).
            SettleAwaiter settle{weak};
            co_await settle;
        }
    }

protected:
    // Everything a build settles before it first suspends is committed as one state, so a build that
    // finishes at once shows no loading step.
    void beginSyncPart() {
        syncPart_ = true;
        syncOutcome_.reset();
    }

    void endSyncPart() {
        syncPart_ = false;
        AsyncValue<T> next = syncOutcome_ ? std::move(*syncOutcome_) : current().reloading();
        syncOutcome_.reset();
        commitAsync(std::move(next), true);
    }

    void runBuild(Start start) {
        const quint64 generation = this->generation();
        beginSyncPart();
        drive(weakSelf(), generation, Ref(this->weak_from_this(), generation), std::move(start));
        endSyncPart();
    }

    std::weak_ptr<AsyncElement> weakSelf() { return std::static_pointer_cast<AsyncElement>(this->shared_from_this()); }

    void releaseState() override { releaseWaiters(); }

private:
    // Suspends until the element settles (or goes); the loop in awaitValue then looks again.
    struct SettleAwaiter {
        std::weak_ptr<AsyncElement> element;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle) {
            const auto target = element.lock();
            if (!target || target->isDisposed() || !target->current().isLoading()) return false;
            target->waiters_.push_back(handle);
            target->addWaiters(1);
            return true;
        }
        void await_resume() const noexcept {}
    };

    // Owns the build's Ref and callable for as long as the build runs.
    static QCoro::Task<void> drive(std::weak_ptr<AsyncElement> element, quint64 generation, Ref ref, Start start) {
        AsyncValue<T> outcome;
        try {
            outcome = AsyncValue<T>::data(co_await start(ref));
        } catch (...) {
            outcome = AsyncValue<T>::failure(std::current_exception());
        }
        if (const auto target = element.lock()) target->settle(generation, std::move(outcome));
    }

    void commitAsync(AsyncValue<T> next, bool forceFuture) {
        const bool loading = next.isLoading();
        this->commit(std::move(next), forceFuture);
        if (!loading) releaseWaiters();
    }

    // Waiters resume from the container's queue, after the change is complete.
    void releaseWaiters() {
        auto waiters = std::exchange(waiters_, {});
        this->addWaiters(-static_cast<int>(waiters.size()));
        for (const auto handle : waiters) {
            this->core().queueNotification([handle] { handle.resume(); });
        }
    }

    std::vector<std::coroutine_handle<>> waiters_;
    bool syncPart_ = false;
    std::optional<AsyncValue<T>> syncOutcome_;
};

}  // namespace tarvesk::detail
