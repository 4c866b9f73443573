/*
 * Implements the move-only handle that ends a listener. It holds the listener weakly, so closing
 * after the listener is gone, or closing twice, does nothing.
 */
#include "base/core/state/subscription.h"

#include "base/core/state/element.h"

namespace tarvesk {

Subscription::Subscription(std::weak_ptr<detail::ListenerBase> listener)
    : listener_(std::move(listener)) {}

Subscription::Subscription(Subscription&& other) noexcept
    : listener_(std::move(other.listener_)) {
    other.listener_.reset();
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The current listener is ended first; otherwise it would stay registered with no handle
        // left to close it.
        close();
        listener_ = std::move(other.listener_);
        other.listener_.reset();
    }
    return *this;
}

Subscription::~Subscription() { close(); }

void Subscription::close() {
    const auto listener = listener_.lock();
    listener_.reset();
    if (!listener || !listener->active) return;
    // Cleared before removal because queued notifications share the listener and test this flag: a
    // change already queued is then dropped.
    listener->active = false;
    const auto element = listener->element.lock();
    if (element && !element->isDisposed()) element->removeListener(listener.get());
}

bool Subscription::isActive() const {
    const auto listener = listener_.lock();
    return listener && listener->active;
}

}  // namespace tarvesk
