#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/container_core.h"
#include "base/core/state/element.h"
#include "base/core/state/provider_ops.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvesk {

class ProviderContainer;
template <typename P>
class NotifierHandle;
template <typename P, typename A>
class ProviderFamily;

// What a build (and a notifier) uses to reach other providers. A small handle: copy it into callbacks,
// never keep a reference to it. A build's Ref expires when that build is superseded or its provider is
// disposed; it then throws ProviderStateError, except onDispose, which runs its callback at once.
class Ref {
public:
    Ref() = default;
    Ref(std::weak_ptr<detail::ElementBase> element, quint64 generation);

    // The current value, and a rebuild of this provider whenever it changes. For an asynchronous
    // provider the value is its AsyncValue.
    template <typename P>
    typename P::State watch(const P& provider) {
        const auto self = alive();
        const detail::Batch batch(self->core());
        const auto dependency = self->core().elementFor(provider);
        dependency->ensureFresh();
        self->addDependency(dependency, false);
        return dependency->state();
    }

    // The current value, once: no dependency.
    template <typename P>
    typename P::State read(const P& provider) {
        return detail::readProvider(alive()->core(), provider);
    }

    // The notifier behind provider.notifier().
    template <typename P>
    std::shared_ptr<typename P::NotifierType> read(const NotifierHandle<P>& handle) {
        return detail::readNotifier(alive()->core(), handle.provider());
    }

    // Awaits an asynchronous provider's value (rethrowing its error) and rebuilds this provider when
    // that provider starts a new build; its loading/data steps alone do not.
    template <typename P>
    QCoro::Task<typename P::Value> watchFuture(const P& provider) {
        const auto self = alive();
        const detail::Batch batch(self->core());
        const auto dependency = self->core().elementFor(provider);
        dependency->ensureFresh();
        self->addDependency(dependency, true);
        return P::ElementType::awaitValue(dependency);
    }

    // Awaits an asynchronous provider's value, once.
    template <typename P>
    QCoro::Task<typename P::Value> readFuture(const P& provider) {
        return detail::awaitProvider(alive()->core(), provider);
    }

    // Calls back on every change of the provider's value (callback(next) or callback(previous, next)),
    // and once now when fireImmediately. The subscription belongs to this provider and ends when it
    // rebuilds or is disposed.
    template <typename P, typename F>
    void listen(const P& provider, F callback, bool fireImmediately = false) {
        const auto self = alive();
        self->own(detail::listenProvider(self->core(), provider, std::move(callback), fireImmediately));
    }

    template <typename P>
    void invalidate(const P& provider) {
        detail::invalidateProvider(alive()->core(), provider);
    }

    // Every member of the family that lives in this container.
    template <typename P, typename A>
    void invalidate(const ProviderFamily<P, A>& family) {
        detail::invalidateFamily(alive()->core(), family);
    }

    void invalidateSelf();
    // Runs when this build's state goes: before the next build, or when the provider is disposed.
    void onDispose(std::function<void()> callback);
    // Keeps an autoDispose provider alive while nothing uses it, until its next build.
    void keepAlive();
    ProviderContainer& container() const;

private:
    std::shared_ptr<detail::ElementBase> alive() const;

    std::weak_ptr<detail::ElementBase> element_;
    quint64 generation_ = 0;  // 0: not tied to one build (a notifier's own ref)
};

}  // namespace tarvesk
