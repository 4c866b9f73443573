#pragma once

#include "base/core/state/async_element.h"
#include "base/core/state/async_value.h"
#include "base/core/state/recipe_provider.h"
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
    using Build = typename AsyncElement<T>::Start;

    FutureElement(ContainerCore& core, ProviderKey key, Build build)
        : AsyncElement<T>(core, std::move(key)),
          build_(std::move(build)) {}

protected:
    void performBuild() override { this->runBuild(build_); }

private:
    Build build_;
};

}  // namespace detail

// A value computed by a coroutine, seen as an AsyncValue<T>. A rebuild keeps the previous data while
// loading; an error is kept as the state (never retried until something invalidates the provider).
template <typename T>
class FutureProvider : public detail::RecipeProvider<FutureProvider<T>, detail::FutureElement<T>> {
    using Base = detail::RecipeProvider<FutureProvider, detail::FutureElement<T>>;

public:
    using Value = T;
    using State = AsyncValue<T>;
    using Base::Base;

    // Data at once, no loading step.
    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref&) -> QCoro::Task<T> { co_return value; });
    }
};

}  // namespace tarvesk
