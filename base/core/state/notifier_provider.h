#pragma once

#include "base/core/state/notifier.h"
#include "base/core/state/notifier_handle.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
#include "base/core/state/ref.h"

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvesk {

// The provider of a Notifier subclass N: watching it gives N's state; read(provider.notifier())
// gives the notifier to call its methods. N is made once per container (by default with its default
// constructor); overrideWith replaces how it is made (N's build must then be virtual to be replaced).
template <typename N>
class NotifierProvider : public detail::ProviderHandle<std::function<std::shared_ptr<N>()>> {
public:
    using NotifierType = N;
    using State = typename N::State;
    using Make = std::function<std::shared_ptr<N>()>;
    using ElementType = detail::NotifierElement<N>;
    template <typename A>
    using FamilyRecipe = Make;

    explicit NotifierProvider(QString name)
        requires std::default_initializable<N>
        : NotifierProvider(std::move(name), [] { return std::make_shared<N>(); }) {}

    NotifierProvider(QString name, Make make)
        : Base(Base::newKey(std::move(name)), std::move(make)),
          build_([](N& notifier, Ref& ref) { return notifier.build(ref); }) {
        static_assert(std::is_base_of_v<Notifier<State>, N>, "N must derive from Notifier<State>");
    }

    NotifierProvider autoDispose() const { return NotifierProvider(this->autoDisposeKey(), this->recipe_, build_); }

    // Members call N::build(Ref&, const A&).
    template <typename A>
    static ProviderFamily<NotifierProvider, A> family(QString name)
        requires std::default_initializable<N>
    {
        return ProviderFamily<NotifierProvider, A>(std::move(name), [] { return std::make_shared<N>(); });
    }
    template <typename A>
    static ProviderFamily<NotifierProvider, A> family(QString name, Make make) {
        return ProviderFamily<NotifierProvider, A>(std::move(name), std::move(make));
    }

    NotifierHandle<NotifierProvider> notifier() const { return NotifierHandle<NotifierProvider>(*this); }

    Override overrideWith(Make make) const { return this->overrideWithRecipe(std::move(make)); }

    std::shared_ptr<ElementType> createElement(detail::ContainerCore& core, const Override* replacement) const {
        return std::make_shared<ElementType>(core, this->key_, this->recipeIn(replacement), build_);
    }

private:
    using Base = detail::ProviderHandle<Make>;
    using Build = typename ElementType::Build;
    template <typename, typename>
    friend class ProviderFamily;

    NotifierProvider(detail::ProviderKey key, Make make, Build build)
        : Base(std::move(key), std::move(make)), build_(std::move(build)) {}

    template <typename A>
    static NotifierProvider familyMember(detail::ProviderKey key, const Make& make, A arg) {
        return NotifierProvider(std::move(key), make, [arg = std::move(arg)](N& notifier, Ref& ref) {
            return notifier.build(ref, arg);
        });
    }
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const Make& make, const A&) {
        return std::make_shared<const Make>(make);
    }

    Build build_;
};

}  // namespace tarvesk
