#pragma once

#include "base/core/state/async_element.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
#include "base/core/state/ref.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>

namespace tarvesk {

namespace detail {

template <typename T>
class FutureElement final : public AsyncElement<T> {
public:
    FutureElement(ContainerCore& core, ProviderKey key, typename AsyncElement<T>::Start build)
        : AsyncElement<T>(core, std::move(key)), build_(std::move(build)) {}

protected:
    void performBuild() override { this->runBuild(build_); }

private:
    typename AsyncElement<T>::Start build_;
};

}  // namespace detail

// A value computed by a coroutine, seen as an AsyncValue<T>. A rebuild keeps the previous data while
// loading; an error is kept as the state (never retried until something invalidates the provider).
template <typename T>
class FutureProvider : public detail::ProviderHandle<std::function<QCoro::Task<T>(Ref&)>> {
public:
    using Value = T;
    using State = AsyncValue<T>;
    using Build = std::function<QCoro::Task<T>(Ref&)>;
    using ElementType = detail::FutureElement<T>;
    template <typename A>
    using FamilyRecipe = std::function<QCoro::Task<T>(Ref&, const A&)>;

    FutureProvider(QString name, Build build) : Base(Base::newKey(std::move(name)), std::move(build)) {}

    FutureProvider autoDispose() const { return FutureProvider(this->autoDisposeKey(), this->recipe_); }

    template <typename A>
    static ProviderFamily<FutureProvider, A> family(QString name, FamilyRecipe<A> build) {
        return ProviderFamily<FutureProvider, A>(std::move(name), std::move(build));
    }

    // Data at once, no loading step.
    Override overrideWithValue(T value) const {
        return this->overrideWithRecipe([value](Ref&) -> QCoro::Task<T> { co_return value; });
    }
    Override overrideWith(Build build) const { return this->overrideWithRecipe(std::move(build)); }

    std::shared_ptr<ElementType> createElement(detail::ContainerCore& core, const Override* replacement) const {
        return std::make_shared<ElementType>(core, this->key_, this->recipeIn(replacement));
    }

private:
    using Base = detail::ProviderHandle<Build>;
    template <typename, typename>
    friend class ProviderFamily;

    FutureProvider(detail::ProviderKey key, Build build) : Base(std::move(key), std::move(build)) {}

    template <typename A>
    static FutureProvider familyMember(detail::ProviderKey key, const FamilyRecipe<A>& build, A arg) {
        return FutureProvider(std::move(key), [build, arg = std::move(arg)](Ref& ref) { return build(ref, arg); });
    }
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const FamilyRecipe<A>& build, const A& arg) {
        return std::make_shared<const Build>([build, arg](Ref& ref) { return build(ref, arg); });
    }
};

}  // namespace tarvesk
