#pragma once

#include "base/core/state/container_core.h"
#include "base/core/state/provider_container.h"
#include "base/core/state/provider_ops.h"
#include "base/core/state/subscription.h"

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

namespace tarvesk {

// A widget's view on providers. Owned by the widget (a child QObject, or a member), it ends its
// subscriptions when the widget goes, so a callback never runs on a destroyed widget.
class ProviderScope : public QObject {
public:
    ProviderScope(ProviderContainer& container, QObject* owner);
    ~ProviderScope() override;

    // Runs callback(value) now and on every change of the provider's value.
    template <typename P, typename F>
    void watch(const P& provider, F callback) {
        subscriptions_.push_back(detail::listenProvider(*liveCore(), provider, std::move(callback), true));
    }

    // Throws ProviderStateError once the container is disposed.
    ProviderContainer& container() const;

private:
    std::shared_ptr<detail::ContainerCore> liveCore() const;

    std::weak_ptr<detail::ContainerCore> core_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tarvesk
