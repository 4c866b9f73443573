#pragma once

#include "base/core/state/provider_key.h"
#include "base/core/state/subscription.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvesk::detail {

class ContainerCore;
class ElementBase;

// One listener record, owned by the element it listens to.
class ListenerBase {
public:
    virtual ~ListenerBase() = default;

    std::weak_ptr<ElementBase> element;
    bool active = true;
};

// The state of one provider inside one container, with its place in the dependency graph. The graph
// is pushed dirty and pulled fresh: a change marks direct dependents dirty and the ones further down
// "check"; a read brings an element up to date, rebuilding only what really changed, so a diamond
// rebuilds once.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ContainerCore& core, ProviderKey key);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const ProviderKey& key() const { return key_; }
    QString describe() const { return key_.describe(); }
    bool autoDisposes() const { return key_.definition().autoDispose; }
    bool isDisposed() const { return disposed_; }
    // Counts builds; a build whose number is no longer current was superseded.
    quint64 generation() const { return generation_; }
    quint64 serial() const { return serial_; }
    void setSerial(quint64 serial) { serial_ = serial; }
    // Only valid while the element is not disposed.
    ContainerCore& core() const { return core_; }

    // Brings the value up to date. Throws ProviderStateError on a disposed element or a circular read.
    void ensureFresh();
    // Marks the value stale: rebuilt on the next read, or at once when someone listens.
    void invalidate();
    // Runs the dispose callbacks, closes what the element holds and cuts it out of the graph.
    void dispose();

    void addDependency(const std::shared_ptr<ElementBase>& dependency, bool futureOnly);
    std::vector<ElementBase*> dependents() const;

    // Listened, watched, awaited or kept alive: not a candidate for automatic disposal.
    bool hasUsers() const;
    void keepAlive() { keepAlive_ = true; }
    void addDisposeCallback(std::function<void()> callback);
    void own(Subscription subscription);
    void removeListener(const ListenerBase* listener);
    // Someone awaits the element's next settled value (the count keeps it alive and refreshed).
    void addWaiters(int delta) { waiters_ += delta; }

protected:
    // Builds the value for the current generation. Must not throw: errors become the element's state.
    virtual void performBuild() = 0;
    // Drops what the element holds beyond the graph (a notifier, waiting coroutines).
    virtual void releaseState() {}

    // Tells dependents about a change: value edges when the value changed, future edges when the
    // awaited value changed (a new build, or new data after settled data).
    void markDependents(bool valueChanged, bool futureChanged);
    void addListenerRecord(std::shared_ptr<ListenerBase> listener);
    const std::vector<std::shared_ptr<ListenerBase>>& listenerRecords() const { return listeners_; }
    // Makes the build in flight stale, so its outcome is dropped.
    void supersede() { ++generation_; }

private:
    enum class Staleness { Clean, Check, Dirty };
    struct Dependent {
        ElementBase* element;
        bool value;
        bool future;
    };

    void rebuild();
    void markDirty();
    void markCheck();
    void queueRefreshIfObserved();
    void removeDependent(const ElementBase* dependent);
    bool dependsOn(const ElementBase* element) const;
    void runDisposeCallbacks();

    ContainerCore& core_;
    const ProviderKey key_;
    quint64 generation_ = 0;
    quint64 serial_ = 0;
    Staleness staleness_ = Staleness::Dirty;
    bool building_ = false;
    bool disposed_ = false;
    bool keepAlive_ = false;
    int waiters_ = 0;
    std::vector<std::shared_ptr<ElementBase>> dependencies_;
    std::vector<Dependent> dependents_;
    std::vector<std::shared_ptr<ListenerBase>> listeners_;
    std::vector<Subscription> owned_;
    std::vector<std::function<void()>> disposeCallbacks_;
};

}  // namespace tarvesk::detail
