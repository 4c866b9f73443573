#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/container_core.h"
#include "base/core/state/notifier_handle.h"
#include "base/core/state/override.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_ops.h"
#include "base/core/state/subscription.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>

namespace tarvesk {

class ProviderScope;

// Holds the state of every provider read through it. Providers are constants; their values live here,
// one per container. Overrides replace how chosen providers are built in this container. Disposing it
// (or destroying it) disposes every value, dependents first, and ends every subscription; any later
// use throws ProviderStateError.
class ProviderContainer {
public:
    explicit ProviderContainer(const QList<Override>& overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value (an AsyncValue for asynchronous providers); rethrows a failed synchronous build.
    template <typename P>
    typename P::State read(const P& provider) {
        return detail::readProvider(*core_, provider);
    }

    // The notifier of a (async) notifier provider: read(provider.notifier()).
    template <typename P>
    std::shared_ptr<typename P::NotifierType> read(const NotifierHandle<P>& handle) {
        return detail::readNotifier(*core_, handle.provider());
    }

    // Awaits an asynchronous provider's settled value; rethrows its error.
    template <typename P>
    QCoro::Task<typename P::Value> future(const P& provider) {
        return detail::awaitProvider(*core_, provider);
    }

    // callback(next) or callback(previous, next) on every change, and once now when fireImmediately.
    template <typename P, typename F>
    Subscription listen(const P& provider, F callback, bool fireImmediately = false) {
        return detail::listenProvider(*core_, provider, std::move(callback), fireImmediately);
    }

    // The provider is rebuilt on its next read, or at once when someone listens to it.
    template <typename P>
    void invalidate(const P& provider) {
        detail::invalidateProvider(*core_, provider);
    }

    // Every member of the family that lives here, as if each were invalidated.
    template <typename P, typename A>
    void invalidate(const ProviderFamily<P, A>& family) {
        detail::invalidateFamily(*core_, family);
    }

    void dispose();
    bool isDisposed() const;

private:
    friend class ProviderScope;

    std::shared_ptr<detail::ContainerCore> core_;
};

}  // namespace tarvesk
