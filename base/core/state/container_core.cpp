/*
 * Holds the elements of one container and decides when their deferred work runs. Operations raise
 * a depth count, and when the outermost one leaves, flush empties the queues, taking refreshes
 * ahead of notifications. Elements that lost their users wait for a separate pass on the event
 * loop, which checks them again before disposing them. Disposing the container drops pending
 * refreshes but still runs queued notifications.
 */
#include "base/core/state/container_core.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tarvesk::detail {

namespace {

// Flushing can start from a Batch destructor, where an escaping exception would end the program;
// catching it here also lets the rest of the queue run.
void runGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        logSwallowed(lcCore, "A provider listener", std::current_exception());
    }
}

}  // namespace

ContainerCore::ContainerCore(ProviderContainer* owner, const QList<Override>& overrides)
    : owner_(owner) {
    for (const auto& replacement : overrides) {
        if (replacement.coversFamily()) {
            // When two overrides have the same target, the later one in the list wins.
            familyOverrides_.insert_or_assign(&replacement.key().definition(), replacement);
        } else {
            overrides_.insert_or_assign(replacement.key(), replacement);
        }
    }
}

// Elements are disposed by dispose(), which the owning container calls before letting go.
ContainerCore::~ContainerCore() = default;

ProviderContainer& ContainerCore::owner() const {
    checkUsable();
    if (owner_ == nullptr) throw ProviderStateError("ProviderContainer was destroyed");
    return *owner_;
}

void ContainerCore::checkUsable() const {
    if (disposed_) throw ProviderStateError("ProviderContainer used after it was disposed");
}

std::shared_ptr<ElementBase> ContainerCore::find(const ProviderKey& key) const {
    const auto found = elements_.find(key);
    return found == elements_.end() ? nullptr : found->second;
}

void ContainerCore::invalidateMembers(const Definition& family) {
    checkUsable();
    const Batch batch(*this);
    // Collected first: invalidating queues work that may add or drop elements.
    std::vector<std::shared_ptr<ElementBase>> members;
    for (const auto& [key, element] : elements_) {
        // Definitions are compared by address, and a key without an argument is not a member.
        if (&key.definition() == &family && key.arg() != nullptr) members.push_back(element);
    }
    for (const auto& member : members) {
        if (!member->isDisposed()) member->invalidate();
    }
}

const Override* ContainerCore::overrideFor(const ProviderKey& key) const {
    // An override for the exact key wins over one for its whole family.
    if (const auto exact = overrides_.find(key); exact != overrides_.end()) return &exact->second;
    if (key.arg() == nullptr) return nullptr;
    const auto family = familyOverrides_.find(&key.definition());
    return family == familyOverrides_.end() ? nullptr : &family->second;
}

void ContainerCore::adopt(const std::shared_ptr<ElementBase>& element) {
    element->setSerial(nextSerial_++);
    elements_.insert_or_assign(element->key(), element);
}

void ContainerCore::leave() {
    if (--depth_ == 0) flush();
}

void ContainerCore::queueNotification(std::function<void()> notification) {
    notifications_.push_back(std::move(notification));
}

void ContainerCore::queueRefresh(const std::shared_ptr<ElementBase>& element) { refreshes_.push_back(element); }

void ContainerCore::mayNeedDispose(ElementBase* element) {
    if (disposed_ || element == nullptr || element->isDisposed() || !element->autoDisposes() || element->hasUsers()) {
        return;
    }
    // An element may be listed more than once; the pass skips it once it is disposed.
    disposeCandidates_.push_back(element->weak_from_this());
    if (disposePassScheduled_) return;
    disposePassScheduled_ = true;
    // The timer holds the core weakly, so a pending pass does not keep it alive.
    QTimer::singleShot(0, [weak = weak_from_this()] {
        if (const auto core = weak.lock()) core->runDisposePass();
    });
}

void ContainerCore::flush() {
    const auto keep = shared_from_this();
    // The raised depth stops batches opened by the work below from starting a nested flush; what
    // they queue is picked up by this loop.
    ++depth_;
    for (;;) {
        // Listened elements are brought up to date before any listener runs, so listeners see a
        // consistent graph.
        if (!disposed_ && !refreshes_.empty()) {
            const auto element = refreshes_.front().lock();
            refreshes_.pop_front();
            if (element && !element->isDisposed()) runGuarded([&element] { element->ensureFresh(); });
            continue;
        }
        if (!notifications_.empty()) {
            const auto notification = std::move(notifications_.front());
            notifications_.pop_front();
            runGuarded(notification);
            continue;
        }
        break;
    }
    if (disposed_) refreshes_.clear();
    --depth_;
}

void ContainerCore::runDisposePass() {
    // Cleared first, so an element reported during the pass can schedule another one.
    disposePassScheduled_ = false;
    if (disposed_) return;
    const auto keep = shared_from_this();
    const Batch batch(*this);
    // Taking the list out lets new candidates be added while this loop runs.
    const auto candidates = std::exchange(disposeCandidates_, {});
    for (const auto& weak : candidates) {
        const auto element = weak.lock();
        if (disposed_) break;
        // An element that gained a user since it was queued is kept.
        if (!element || element->isDisposed() || element->hasUsers()) continue;
        element->dispose();
        const auto found = elements_.find(element->key());
        // Erased only if the key still leads to this very element, not to a successor.
        if (found != elements_.end() && found->second == element) elements_.erase(found);
    }
}

void ContainerCore::dispose() {
    if (disposed_) return;
    // Set before elements are torn down, so checkUsable already throws and a repeated call returns
    // at once.
    disposed_ = true;
    ++depth_;
    std::vector<std::shared_ptr<ElementBase>> elements;
    elements.reserve(elements_.size());
    for (const auto& entry : elements_) elements.push_back(entry.second);
    // The map has no defined order, so creation order makes the teardown repeatable.
    std::sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) { return a->serial() < b->serial(); });
    for (const auto& element : elements) disposeDependentsFirst(*element);
    elements_.clear();
    refreshes_.clear();
    disposeCandidates_.clear();
    // Queued listener calls are dropped by their inactive records; awaiting coroutines resume and fail.
    while (!notifications_.empty()) {
        const auto notification = std::move(notifications_.front());
        notifications_.pop_front();
        runGuarded(notification);
    }
    --depth_;
}

void ContainerCore::disposeDependentsFirst(ElementBase& element) {
    if (element.isDisposed()) return;
    // If B depends on A and A comes first, B is disposed, then A; B's own turn later finds it
    // disposed and returns.
    for (ElementBase* dependent : element.dependents()) disposeDependentsFirst(*dependent);
    element.dispose();
}

}  // namespace tarvesk::detail
