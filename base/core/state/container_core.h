#pragma once

#include "base/core/state/element.h"
#include "base/core/state/override.h"
#include "base/core/state/provider_key.h"

#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvesk {
class ProviderContainer;
}

namespace tarvesk::detail {

// The state behind a ProviderContainer: elements by key, overrides, and the queue of work that runs
// once the outermost operation is done (eager refreshes, listener calls, resumed awaiters).
class ContainerCore : public std::enable_shared_from_this<ContainerCore> {
public:
    ContainerCore(ProviderContainer* owner, const QList<Override>& overrides);
    ~ContainerCore();
    ContainerCore(const ContainerCore&) = delete;
    ContainerCore& operator=(const ContainerCore&) = delete;

    // Throws ProviderStateError once disposed or when the owning container is gone.
    ProviderContainer& owner() const;
    void forgetOwner() { owner_ = nullptr; }
    bool isDisposed() const { return disposed_; }
    void checkUsable() const;

    // The element of `provider`, created (unbuilt) when missing.
    template <typename P>
    std::shared_ptr<typename P::ElementType> elementFor(const P& provider) {
        checkUsable();
        if (auto found = find(provider.key())) {
            return std::static_pointer_cast<typename P::ElementType>(found);
        }
        auto created = provider.createElement(*this, overrideFor(provider.key()));
        adopt(created);
        return created;
    }
    std::shared_ptr<ElementBase> find(const ProviderKey& key) const;
    // Invalidates every member of the family with this definition that lives in the container.
    void invalidateMembers(const Definition& family);

    void enter() { ++depth_; }
    void leave();
    void queueNotification(std::function<void()> notification);
    void queueRefresh(const std::shared_ptr<ElementBase>& element);
    // Schedules disposal for the next event-loop turn if the element asks for it and nobody uses it.
    void mayNeedDispose(ElementBase* element);

    // Disposes every element, dependents before their dependencies.
    void dispose();

private:
    const Override* overrideFor(const ProviderKey& key) const;
    void adopt(const std::shared_ptr<ElementBase>& element);
    void flush();
    void runDisposePass();
    void disposeDependentsFirst(ElementBase& element);

    ProviderContainer* owner_;
    std::unordered_map<ProviderKey, Override, ProviderKeyHash> overrides_;
    std::unordered_map<const Definition*, Override> familyOverrides_;
    std::unordered_map<ProviderKey, std::shared_ptr<ElementBase>, ProviderKeyHash> elements_;
    std::deque<std::weak_ptr<ElementBase>> refreshes_;
    std::deque<std::function<void()>> notifications_;
    std::vector<std::weak_ptr<ElementBase>> disposeCandidates_;
    quint64 nextSerial_ = 1;
    int depth_ = 0;
    bool disposePassScheduled_ = false;
    bool disposed_ = false;
};

// Groups the work of one operation: queued refreshes and notifications run when the outermost batch
// ends, never in the middle of a build.
class Batch {
public:
    explicit Batch(ContainerCore& core)
        : core_(core.shared_from_this()) {
        core_->enter();
    }
    ~Batch() { core_->leave(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    std::shared_ptr<ContainerCore> core_;
};

}  // namespace tarvesk::detail
