#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/container_core.h"
#include "base/core/state/notifier_base.h"
#include "base/core/state/ref.h"
#include "base/core/state/state_element.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace tarvesk {

// A state holder with methods. A subclass defines `T build(Ref&)` (for a family member
// `T build(Ref&, const Arg&)`) and methods that call setState. The same object lives across rebuilds.
template <typename T>
class Notifier : public detail::NotifierBase {
public:
    using State = T;

    // Throws ProviderStateError before the first build has finished, or the build's error.
    T state() const {
        const auto element = element_.lock();
        if (!element) throw ProviderStateError("notifier is not attached to a provider");
        return element->state();
    }

protected:
    // Watchers and listeners hear of the new state when it differs. Ignored once the provider is gone.
    void setState(T next) {
        const auto element = element_.lock();
        if (!element || element->isDisposed()) return;
        const detail::Batch batch(element->core());
        element->commit(std::move(next));
    }

private:
    template <typename, typename, typename, typename>
    friend class detail::NotifierElementBase;

    std::weak_ptr<detail::StateElement<T>> element_;
};

namespace detail {

template <typename N>
class NotifierElement final
    : public NotifierElementBase<N, Notifier<typename N::State>, StateElement<typename N::State>, typename N::State> {
public:
    using State = typename N::State;
    using NotifierElementBase<N, Notifier<State>, StateElement<State>, State>::NotifierElementBase;

    std::shared_ptr<N> notifier() const {
        if (!this->madeNotifier()) {
            (void)this->state();  // rethrows why it could not be made
            throw ProviderStateError("notifier of \"" + this->describe().toStdString() + "\" is gone");
        }
        return this->madeNotifier();
    }

protected:
    void performBuild() override {
        try {
            this->ensureNotifier();
            Ref ref(this->weak_from_this(), this->generation());
            this->commit(this->buildStep()(*this->madeNotifier(), ref));
        } catch (...) {
            this->fail(std::current_exception());
        }
    }

    void releaseState() override { this->releaseNotifier(); }
};

}  // namespace detail

}  // namespace tarvesk
