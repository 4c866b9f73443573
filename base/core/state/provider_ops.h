/*
 * Carries each operation from a provider constant to its element in the core. Reading a value or a
 * notifier goes through readFresh, which updates the element first; listening leaves that to the
 * element's own listen. Invalidation only touches what the container already holds.
 */
#pragma once

#include "base/core/state/container_core.h"
#include "base/core/state/subscription.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The operations a container, a Ref and a scope share, on the container's core.
namespace tarvesk::detail {

// Accepts a listener taking (next) or (previous, next).
template <typename S, typename F>
std::function<void(const std::optional<S>&, const S&)> adaptListener(F callback) {
    // The two-argument form is tested first, so a generic callable that accepts both forms
    // receives the previous value too.
    if constexpr (std::is_invocable_v<F&, const std::optional<S>&, const S&>) {
        return [callback = std::move(callback)](const std::optional<S>& previous, const S& next) mutable {
            callback(previous, next);
        };
    } else {
        static_assert(std::is_invocable_v<F&, const S&>,
                      "a listener takes (const S& next) or (const std::optional<S>& previous, const S& next)");
        return [callback = std::move(callback)](const std::optional<S>&, const S& next) mutable { callback(next); };
    }
}

// Brings the provider's element up to date and reads it with `take`, inside one batch.
template <typename P, typename F>
auto readFresh(ContainerCore& core, const P& provider, F take) {
    // Declared first, so the batch is closed last, after `take` has produced the result and the
    // element pointer is released.
    const Batch batch(core);
    const auto element = core.elementFor(provider);
    element->ensureFresh();
    // Must precede `take`: state() rethrows a failed build, and the exception would skip this
    // call.
    core.mayNeedDispose(element.get());
    return take(*element);
}

template <typename P>
typename P::State readProvider(ContainerCore& core, const P& provider) {
    return readFresh(core, provider, [](const auto& element) -> typename P::State { return element.state(); });
}

template <typename P>
std::shared_ptr<typename P::NotifierType> readNotifier(ContainerCore& core, const P& provider) {
    return readFresh(core, provider, [](const auto& element) { return element.notifier(); });
}

// A plain function, not a coroutine: the batch ends when the task is returned, not when it
// finishes.
template <typename P>
QCoro::Task<typename P::Value> awaitProvider(ContainerCore& core, const P& provider) {
    const Batch batch(core);
    const auto element = core.elementFor(provider);
    auto task = P::ElementType::awaitValue(element);
    core.mayNeedDispose(element.get());
    return task;
}

template <typename P, typename F>
Subscription listenProvider(ContainerCore& core, const P& provider, F callback, bool fireImmediately) {
    const Batch batch(core);
    const auto element = core.elementFor(provider);
    // With fireImmediately the callback runs inside this call, with an empty previous value,
    // before the caller holds the Subscription.
    return element->listen(adaptListener<typename P::State>(std::move(callback)), fireImmediately);
}

template <typename P>
void invalidateProvider(ContainerCore& core, const P& provider) {
    core.checkUsable();
    const Batch batch(core);
    // Uses find, not elementFor, so a provider with no element here is left alone and not built
    // just to be invalidated.
    if (const auto element = core.find(provider.key())) element->invalidate();
}

template <typename Family>
void invalidateFamily(ContainerCore& core, const Family& family) {
    core.invalidateMembers(family.definition());
}

}  // namespace tarvesk::detail
