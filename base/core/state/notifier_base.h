#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/container_core.h"
#include "base/core/state/provider_key.h"
#include "base/core/state/ref.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tarvesk::detail {

template <typename N, typename Holder, typename Element, typename Result>
class NotifierElementBase;

// What every notifier has: the Ref of its own provider. A notifier is held by a std::shared_ptr; an
// asynchronous method that may outlive its provider keeps `shared_from_this()` across its awaits.
class NotifierBase : public std::enable_shared_from_this<NotifierBase> {
public:
    virtual ~NotifierBase() = default;

protected:
    NotifierBase() = default;
    // Valid until the provider is disposed (then it throws ProviderStateError).
    Ref& ref() { return ref_; }

private:
    template <typename, typename, typename, typename>
    friend class NotifierElementBase;

    Ref ref_;
};

// What the elements of both notifier kinds share: the notifier N, made by its factory on the first
// build, tied to the element through Holder (the Notifier<S> or AsyncNotifier<T> it derives from) and
// kept across rebuilds. Element is the element kind holding the state; a build gives a Result.
template <typename N, typename Holder, typename Element, typename Result>
class NotifierElementBase : public Element {
public:
    using Make = std::function<std::shared_ptr<N>()>;
    using Build = std::function<Result(N&, Ref&)>;

    NotifierElementBase(ContainerCore& core, ProviderKey key, Make make, Build build)
        : Element(core, std::move(key)),
          make_(std::move(make)),
          build_(std::move(build)) {}

protected:
    // Empty before the first build, when the factory failed, and after disposal.
    const std::shared_ptr<N>& madeNotifier() const { return notifier_; }
    const Build& buildStep() const { return build_; }

    // Throws when the factory fails or gives none.
    void ensureNotifier() {
        if (notifier_) return;
        auto made = make_();
        if (!made) throw ProviderStateError("notifier factory of \"" + this->describe().toStdString() + "\" gave none");
        static_cast<Holder&>(*made).element_ = std::static_pointer_cast<Element>(this->shared_from_this());
        static_cast<NotifierBase&>(*made).ref_ = Ref(this->weak_from_this(), 0);
        notifier_ = std::move(made);
    }

    void releaseNotifier() { notifier_.reset(); }

private:
    Make make_;
    Build build_;
    std::shared_ptr<N> notifier_;
};

}  // namespace tarvesk::detail
