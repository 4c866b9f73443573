#pragma once

#include "base/core/state/container_core.h"
#include "base/core/state/ref.h"
#include "base/core/state/state_element.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace tarvesk {

namespace detail {

template <typename N>
class NotifierElement;
template <typename N>
class AsyncNotifierElement;

// What every notifier has: the Ref of its own provider. A notifier is held by a std::shared_ptr; an
// asynchronous method that may outlive its provider keeps `shared_from_this()` across its awaits.
class NotifierBase : public std::enable_shared_from_this<NotifierBase> {
public:
    virtual ~NotifierBase() = default;

protected:
    NotifierBase() = default;
    // Valid until the provider is disposed (then it throws std::logic_error).
    Ref& ref() { return ref_; }

private:
    template <typename>
    friend class NotifierElement;
    template <typename>
    friend class AsyncNotifierElement;

    Ref ref_;
};

}  // namespace detail

// A state holder with methods. A subclass defines `T build(Ref&)` (for a family member
// `T build(Ref&, const Arg&)`) and methods that call setState. The same object lives across rebuilds.
template <typename T>
class Notifier : public detail::NotifierBase {
public:
    using State = T;

    // Throws std::logic_error before the first build has finished, or the build's error.
    T state() const {
        const auto element = element_.lock();
        if (!element) throw std::logic_error("notifier is not attached to a provider");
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
    template <typename>
    friend class detail::NotifierElement;

    std::weak_ptr<detail::StateElement<T>> element_;
};

namespace detail {

template <typename N>
class NotifierElement final : public StateElement<typename N::State> {
public:
    using State = typename N::State;
    using Make = std::function<std::shared_ptr<N>()>;
    using Build = std::function<State(N&, Ref&)>;

    NotifierElement(ContainerCore& core, ProviderKey key, Make make, Build build)
        : StateElement<State>(core, std::move(key)), make_(std::move(make)), build_(std::move(build)) {}

    std::shared_ptr<N> notifier() const {
        if (!notifier_) {
            (void)this->state();  // rethrows why it could not be made
            throw std::logic_error("notifier of \"" + this->describe().toStdString() + "\" is gone");
        }
        return notifier_;
    }

protected:
    void performBuild() override {
        try {
            if (!notifier_) create();
            Ref ref(this->weak_from_this(), this->generation());
            this->commit(build_(*notifier_, ref));
        } catch (...) {
            this->fail(std::current_exception());
        }
    }

    void releaseState() override { notifier_.reset(); }

private:
    void create() {
        auto made = make_();
        if (!made) throw std::logic_error("notifier factory of \"" + this->describe().toStdString() + "\" gave none");
        static_cast<Notifier<State>&>(*made).element_ =
            std::static_pointer_cast<StateElement<State>>(this->shared_from_this());
        static_cast<NotifierBase&>(*made).ref_ = Ref(this->weak_from_this(), 0);
        notifier_ = std::move(made);
    }

    Make make_;
    Build build_;
    std::shared_ptr<N> notifier_;
};

}  // namespace detail

}  // namespace tarvesk
