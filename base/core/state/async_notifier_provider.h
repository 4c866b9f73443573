#pragma once

#include "base/core/state/async_notifier.h"
#include "base/core/state/async_value.h"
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

// The provider of an AsyncNotifier subclass N: watching it gives an AsyncValue of N's value;
// read(provider.notifier()) gives the notifier; container.future(provider) awaits its value.
template <typename N>
class AsyncNotifierProvider : public detail::ProviderHandle<std::function<std::shared_ptr<N>()>> {
public:
    using NotifierType = N;
    using Value = typename N::Value;
    using State = AsyncValue<Value>;
    using Make = std::function<std::shared_ptr<N>()>;
    using ElementType = detail::AsyncNotifierElement<N>;
    template <typename A>
    using FamilyRecipe = Make;

    explicit AsyncNotifierProvider(QString name)
        requires std::default_initializable<N>
        : AsyncNotifierProvider(std::move(name), [] { return std::make_shared<N>(); }) {}

    AsyncNotifierProvider(QString name, Make make)
        : Base(Base::newKey(std::move(name)), std::move(make)),
          build_([](N& notifier, Ref& ref) { return notifier.build(ref); }) {
        static_assert(std::is_base_of_v<AsyncNotifier<Value>, N>, "N must derive from AsyncNotifier<Value>");
    }

    AsyncNotifierProvider autoDispose() const {
        return AsyncNotifierProvider(this->autoDisposeKey(), this->recipe_, build_);
    }

    // Members call N::build(Ref&, const A&).
    template <typename A>
    static ProviderFamily<AsyncNotifierProvider, A> family(QString name)
        requires std::default_initializable<N>
    {
        return ProviderFamily<AsyncNotifierProvider, A>(std::move(name), [] { return std::make_shared<N>(); });
    }
    template <typename A>
    static ProviderFamily<AsyncNotifierProvider, A> family(QString name, Make make) {
        return ProviderFamily<AsyncNotifierProvider, A>(std::move(name), std::move(make));
    }

    NotifierHandle<AsyncNotifierProvider> notifier() const { return NotifierHandle<AsyncNotifierProvider>(*this); }

    Override overrideWith(Make make) const { return this->overrideWithRecipe(std::move(make)); }

    std::shared_ptr<ElementType> createElement(detail::ContainerCore& core, const Override* replacement) const {
        return std::make_shared<ElementType>(core, this->key_, this->recipeIn(replacement), build_);
    }

private:
    using Base = detail::ProviderHandle<Make>;
    using Build = typename ElementType::Build;
    template <typename, typename>
    friend class ProviderFamily;

    AsyncNotifierProvider(detail::ProviderKey key, Make make, Build build)
        : Base(std::move(key), std::move(make)), build_(std::move(build)) {}

    template <typename A>
    static AsyncNotifierProvider familyMember(detail::ProviderKey key, const Make& make, A arg) {
        return AsyncNotifierProvider(std::move(key), make, [arg = std::move(arg)](N& notifier, Ref& ref) {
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
