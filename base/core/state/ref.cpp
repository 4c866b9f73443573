/*
 * Implements the handle a build uses to reach its own element. The element is held weakly, and
 * alive() checks it before use; onDispose makes the same checks itself because it must not throw
 * on an expired ref.
 */
#include "base/core/state/ref.h"
#include "base/core/errors/app_errors.h"

#include <stdexcept>

namespace tarvesk {

Ref::Ref(std::weak_ptr<detail::ElementBase> element, quint64 generation)
    : element_(std::move(element)),
      generation_(generation) {}

std::shared_ptr<detail::ElementBase> Ref::alive() const {
    auto element = element_.lock();
    if (!element || element->isDisposed()) {
        throw ProviderStateError("Ref used after its provider was disposed");
    }
    // A ref made for generation 3 throws once the element reports 4; generation 0 skips this test.
    if (generation_ != 0 && element->generation() != generation_) {
        throw ProviderStateError("Ref of a superseded build of provider \"" + element->describe().toStdString() +
                                 "\" used");
    }
    return element;
}

void Ref::invalidateSelf() {
    const auto self = alive();
    const detail::Batch batch(self->core());
    self->invalidate();
}

void Ref::onDispose(std::function<void()> callback) {
    const auto element = element_.lock();
    const bool expired =
        !element || element->isDisposed() || (generation_ != 0 && element->generation() != generation_);
    // Cleanup registered too late still runs, so a resource acquired after the build was
    // superseded is released at once.
    if (expired) {
        callback();
        return;
    }
    element->addDisposeCallback(std::move(callback));
}

void Ref::keepAlive() { alive()->keepAlive(); }

ProviderContainer& Ref::container() const { return alive()->core().owner(); }

}  // namespace tarvesk
