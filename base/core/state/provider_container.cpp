/*
 * Ties a shared ContainerCore to the lifetime of the container that owns it.
 */
#include "base/core/state/provider_container.h"

namespace tarvesk {

ProviderContainer::ProviderContainer(const QList<Override>& overrides)
    : core_(std::make_shared<detail::ContainerCore>(this, overrides)) {}

ProviderContainer::~ProviderContainer() {
    const auto keep = core_;
    keep->dispose();
    keep->forgetOwner();
}

void ProviderContainer::dispose() {
    // Holds the core until its dispose returns, even if this container is destroyed meanwhile.
    const auto keep = core_;
    keep->dispose();
}

bool ProviderContainer::isDisposed() const { return core_->isDisposed(); }

}  // namespace tarvesk
