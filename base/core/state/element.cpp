/*
 * Moves one provider's value between clean and stale and keeps its edges in the dependency graph.
 * Staleness marks travel down dependents_, while reads travel up dependencies_ through ensureFresh
 * and end in rebuild, which calls the subclass's performBuild. Each edge is stored twice: the
 * dependent owns its dependency through a shared_ptr, and the dependency points back with a raw
 * pointer, so removeDependent must run before the dependent goes away.
 */
#include "base/core/state/element.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/state/container_core.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tarvesk::detail {

ElementBase::ElementBase(ContainerCore& core, ProviderKey key)
    : core_(core),
      key_(std::move(key)) {}

ElementBase::~ElementBase() = default;

void ElementBase::ensureFresh() {
    if (disposed_) {
        throw ProviderStateError("provider \"" + describe().toStdString() + "\" was disposed");
    }
    if (building_) {
        throw ProviderStateError("circular dependency: provider \"" + describe().toStdString() +
                                 "\" was read while it was being built");
    }
    if (staleness_ == Staleness::Check) {
        // The copy keeps the loop valid and the dependencies alive if a build run from here
        // changes dependencies_.
        const auto dependencies = dependencies_;
        for (const auto& dependency : dependencies) {
            // A dependency that changed has marked this element Dirty through markDependents, so
            // checking the others is pointless. If A changes and B rebuilds to an equal value, C,
            // which watches only B, is still Check after the loop and becomes Clean without a
            // build.
            if (staleness_ != Staleness::Check) break;
            dependency->ensureFresh();
        }
        if (staleness_ == Staleness::Check) staleness_ = Staleness::Clean;
    }
    if (staleness_ == Staleness::Dirty) rebuild();
}

void ElementBase::invalidate() { markDirty(); }

void ElementBase::rebuild() {
    // Dispose callbacks run foreign code that may drop the last outside reference.
    const auto keep = shared_from_this();
    building_ = true;
    runDisposeCallbacks();
    owned_.clear();
    keepAlive_ = false;
    // Dependencies are collected anew; an old one that is not watched again is released afterwards.
    auto previous = std::exchange(dependencies_, {});
    // Back edges go before the build, so addDependency starts again with only the value and future
    // flags this build asks for.
    for (const auto& dependency : previous) dependency->removeDependent(this);
    // Raised before performBuild, so the new build carries its own number and an older one still
    // running can be told apart.
    ++generation_;
    performBuild();
    building_ = false;
    staleness_ = Staleness::Clean;
    for (const auto& dependency : previous) {
        // Asked only now, since an earlier request could dispose a dependency that the build
        // watches again.
        if (!dependsOn(dependency.get())) core_.mayNeedDispose(dependency.get());
    }
}

void ElementBase::dispose() {
    if (disposed_) return;
    const auto keep = shared_from_this();
    // Set before the callbacks run, so a nested dispose returns at once and later marks are
    // ignored.
    disposed_ = true;
    ++generation_;
    runDisposeCallbacks();
    owned_.clear();
    for (const auto& listener : listeners_) listener->active = false;
    listeners_.clear();
    auto dependencies = std::exchange(dependencies_, {});
    for (const auto& dependency : dependencies) {
        // The edge must be gone first, or hasUsers of the dependency would still count this
        // element.
        dependency->removeDependent(this);
        core_.mayNeedDispose(dependency.get());
    }
    releaseState();
}

void ElementBase::addDependency(const std::shared_ptr<ElementBase>& dependency, bool futureOnly) {
    if (dependency.get() == this) {
        throw ProviderStateError("circular dependency: provider \"" + describe().toStdString() + "\" watches itself");
    }
    if (!dependsOn(dependency.get())) dependencies_.push_back(dependency);
    auto& edges = dependency->dependents_;
    const auto edge =
        std::find_if(edges.begin(), edges.end(), [this](const Dependent& d) { return d.element == this; });
    // One edge for each dependent, with flags that add up: a future-only watch followed by a value
    // watch leaves both true.
    if (edge == edges.end()) {
        edges.push_back({this, !futureOnly, futureOnly});
    } else if (futureOnly) {
        edge->future = true;
    } else {
        edge->value = true;
    }
}

std::vector<ElementBase*> ElementBase::dependents() const {
    std::vector<ElementBase*> result;
    result.reserve(dependents_.size());
    for (const auto& dependent : dependents_) result.push_back(dependent.element);
    return result;
}

bool ElementBase::hasUsers() const { return keepAlive_ || !listeners_.empty() || !dependents_.empty() || waiters_ > 0; }

void ElementBase::addDisposeCallback(std::function<void()> callback) {
    disposeCallbacks_.push_back(std::move(callback));
}

void ElementBase::own(Subscription subscription) { owned_.push_back(std::move(subscription)); }

void ElementBase::removeListener(const ListenerBase* listener) {
    std::erase_if(listeners_, [listener](const auto& l) { return l.get() == listener; });
    if (!disposed_) core_.mayNeedDispose(this);
}

void ElementBase::markDependents(bool valueChanged, bool futureChanged) {
    for (const auto& dependent : dependents_) {
        if ((dependent.value && valueChanged) || (dependent.future && futureChanged)) {
            dependent.element->markDirty();
        }
    }
}

void ElementBase::addListenerRecord(std::shared_ptr<ListenerBase> listener) {
    listeners_.push_back(std::move(listener));
}

void ElementBase::markDirty() {
    if (disposed_ || staleness_ == Staleness::Dirty) return;
    const bool wasClean = staleness_ == Staleness::Clean;
    staleness_ = Staleness::Dirty;
    queueRefreshIfObserved();
    // From Check, the dependents were already marked. They get Check, not Dirty, because this
    // rebuild may give an equal value.
    if (wasClean) {
        for (const auto& dependent : dependents_) dependent.element->markCheck();
    }
}

void ElementBase::markCheck() {
    // Stopping at an element already marked keeps a diamond from being walked twice.
    if (disposed_ || staleness_ != Staleness::Clean) return;
    staleness_ = Staleness::Check;
    queueRefreshIfObserved();
    for (const auto& dependent : dependents_) dependent.element->markCheck();
}

void ElementBase::queueRefreshIfObserved() {
    // Without listeners or waiters the element just stays stale until its next read.
    if (!listeners_.empty() || waiters_ > 0) core_.queueRefresh(shared_from_this());
}

void ElementBase::removeDependent(const ElementBase* dependent) {
    std::erase_if(dependents_, [dependent](const Dependent& d) { return d.element == dependent; });
}

bool ElementBase::dependsOn(const ElementBase* element) const {
    return std::any_of(dependencies_.begin(), dependencies_.end(),
                       [element](const auto& d) { return d.get() == element; });
}

void ElementBase::runDisposeCallbacks() {
    // Emptied first, so a callback registered during the loop waits for the next run.
    auto callbacks = std::exchange(disposeCallbacks_, {});
    for (const auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            logSwallowed(lcCore, "onDispose of a provider", std::current_exception());
        }
    }
}

}  // namespace tarvesk::detail
