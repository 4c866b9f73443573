/*
 * Joins a way of making N with a way of building its state, and creates the container's Element
 * from both. The make recipe sits in the handle, where an override can replace it; build_ travels
 * beside it unchanged through autoDispose and createElement. ProviderFamily uses the private
 * functions to create members and their overrides.
 */
#pragma once

#include "base/core/state/container_core.h"
#include "base/core/state/notifier_handle.h"
#include "base/core/state/override.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
#include "base/core/state/provider_key.h"
#include "base/core/state/ref.h"

#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

namespace tarvesk::detail {

// What the two notifier kinds share (NotifierProvider, AsyncNotifierProvider): the recipe an override
// replaces is how N is made; N's build(Ref&) builds the state, for a family member build(Ref&, const A&).
// Self is the kind itself and inherits these constructors; Element holds N and its state in a container.
template <typename Self, typename N, typename Element>
class NotifierProviderBase : public ProviderHandle<std::function<std::shared_ptr<N>()>> {
public:
    using NotifierType = N;
    using Make = std::function<std::shared_ptr<N>()>;
    using ElementType = Element;
    // The same for every A, because the argument goes to N::build and not to the factory.
    template <typename A>
    using FamilyRecipe = Make;

    // An N without a default constructor has to use the overload taking make.
    explicit NotifierProviderBase(QString name) requires std::default_initializable<N>
        : NotifierProviderBase(std::move(name), [] { return std::make_shared<N>(); }) {}

    NotifierProviderBase(QString name, Make make)
        : Handle(Handle::newKey(std::move(name)), std::move(make)),
          build_([](N& notifier, Ref& ref) { return notifier.build(ref); }) {}

    // Returns a new provider and leaves this one as it was. Passing build_ on matters for a family
    // member, whose argument is stored inside it.
    Self autoDispose() const { return Self(this->autoDisposeKey(), this->recipe_, build_); }

    // Members call N::build(Ref&, const A&).
    template <typename A>
    static ProviderFamily<Self, A> family(QString name) requires std::default_initializable<N> {
        return ProviderFamily<Self, A>(std::move(name), [] { return std::make_shared<N>(); });
    }
    template <typename A>
    static ProviderFamily<Self, A> family(QString name, Make make) {
        return ProviderFamily<Self, A>(std::move(name), std::move(make));
    }

    // The cast holds because Self derives from this class; the handle keeps its own copy of the
    // provider.
    NotifierHandle<Self> notifier() const { return NotifierHandle<Self>(static_cast<const Self&>(*this)); }

    Override overrideWith(Make make) const { return this->overrideWithRecipe(std::move(make)); }

    std::shared_ptr<Element> createElement(ContainerCore& core, const Override* replacement) const {
        return std::make_shared<Element>(core, this->key_, this->recipeIn(replacement), build_);
    }

private:
    using Handle = ProviderHandle<Make>;
    using Build = typename Element::Build;
    template <typename, typename>
    friend class tarvesk::ProviderFamily;

    NotifierProviderBase(ProviderKey key, Make make, Build build)
        : Handle(std::move(key), std::move(make)),
          build_(std::move(build)) {}

    // The argument lives in the member's build_: with arg 7, each build calls notifier.build(ref,
    // 7).
    template <typename A>
    static Self familyMember(ProviderKey key, const Make& make, A arg) {
        return Self(std::move(key), make,
                    [arg = std::move(arg)](N& notifier, Ref& ref) { return notifier.build(ref, arg); });
    }
    // The type is erased here, so whoever reads the pointer must cast it back to exactly const
    // Make.
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const Make& make, const A&) {
        return std::make_shared<const Make>(make);
    }

    Build build_;
};

}  // namespace tarvesk::detail
