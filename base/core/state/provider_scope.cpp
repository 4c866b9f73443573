/*
 * Ties a QObject to a container's core through a weak pointer, so the scope does not keep the core
 * alive. Each use goes through liveCore, which throws if the core is gone or unusable.
 */
#include "base/core/state/provider_scope.h"
#include "base/core/errors/app_errors.h"

#include <stdexcept>

namespace tarvesk {

ProviderScope::ProviderScope(ProviderContainer& container, QObject* owner)
    : QObject(owner),
      core_(container.core_) {}

ProviderScope::~ProviderScope() = default;

ProviderContainer& ProviderScope::container() const { return liveCore()->owner(); }

std::shared_ptr<detail::ContainerCore> ProviderScope::liveCore() const {
    auto core = core_.lock();
    if (!core) throw ProviderStateError("ProviderScope used after its container was destroyed");
    core->checkUsable();
    return core;
}

}  // namespace tarvesk
