#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/async_value.h"
#include "base/core/state/container_core.h"
#include "base/core/state/element.h"
#include "base/core/state/subscription.h"

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tarvesk::detail {

template <typename S>
struct IsAsyncValue : std::false_type {};
template <typename T>
struct IsAsyncValue<AsyncValue<T>> : std::true_type {};

// An element holding a value of type S and the listeners on it.
template <typename S>
class StateElement : public ElementBase {
public:
    using Callback = std::function<void(const std::optional<S>& previous, const S& next)>;
    using ElementBase::ElementBase;

    // The current value; rethrows the error of a failed synchronous build.
    const S& state() const {
        if (error_) std::rethrow_exception(error_);
        if (!state_) {
            throw ProviderStateError("provider \"" + describe().toStdString() + "\" has no value yet");
        }
        return *state_;
    }
    bool hasState() const { return state_.has_value() && !error_; }

    Subscription listen(Callback callback, bool fireImmediately) {
        ensureFresh();
        auto listener = std::make_shared<Listener>();
        listener->element = weak_from_this();
        listener->callback = std::move(callback);
        addListenerRecord(listener);
        Subscription subscription(listener);
        if (fireImmediately && hasState()) listener->callback(std::nullopt, *state_);
        return subscription;
    }

    // Stores a new value; listeners and dependents hear of it only when it differs from the old one.
    // forceFuture: the awaited value changed even if the state did not (a new build started).
    bool commit(S next, bool forceFuture = false) {
        const bool settledBefore = hasState() && isSettled(*state_);
        const bool valueChanged = !hasState() || !sameValue(*state_, next);
        const bool futureChanged = forceFuture || (valueChanged && settledBefore);
        if (valueChanged) {
            auto previous = std::make_shared<const std::optional<S>>(hasState() ? state_ : std::nullopt);
            error_ = nullptr;
            state_ = std::move(next);
            auto current = std::make_shared<const S>(*state_);
            for (const auto& record : listenerRecords()) {
                auto listener = std::static_pointer_cast<Listener>(record);
                core().queueNotification([listener, previous, current] {
                    if (listener->active) listener->callback(*previous, *current);
                });
            }
        }
        markDependents(valueChanged, futureChanged);
        return valueChanged;
    }

    // A synchronous build failed: reads rethrow the error until the next build.
    void fail(std::exception_ptr error) {
        error_ = std::move(error);
        markDependents(true, true);
    }

private:
    struct Listener final : ListenerBase {
        Callback callback;
    };

    static bool sameValue(const S& a, const S& b) {
        if constexpr (std::equality_comparable<S>) {
            return a == b;
        } else {
            return false;
        }
    }

    static bool isSettled(const S& state) {
        if constexpr (IsAsyncValue<S>::value) {
            return !state.isLoading();
        } else {
            return true;
        }
    }

    std::optional<S> state_;
    std::exception_ptr error_;
};

}  // namespace tarvesk::detail
