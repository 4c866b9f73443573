#pragma once

#include "base/core/state/container_core.h"
#include "base/core/state/override.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
#include "base/core/state/provider_key.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace tarvesk::detail {

// A family's recipe is its members' build with the argument as the last parameter.
template <typename Build, typename A>
struct FamilyBuild;

template <typename R, typename... Params, typename A>
struct FamilyBuild<std::function<R(Params...)>, A> {
    using Recipe = std::function<R(Params..., const A&)>;

    // The build of the member for `arg`.
    static std::function<R(Params...)> bind(Recipe recipe, A arg) {
        return [recipe = std::move(recipe), arg = std::move(arg)](Params... params) {
            return recipe(std::forward<Params>(params)..., arg);
        };
    }
};

// What the kinds built by a function of their Ref share (Provider, FutureProvider, StreamProvider):
// the build is the recipe an override replaces, and a family member binds its argument into it.
// Self is the kind itself and inherits these constructors; Element holds its value in a container.
template <typename Self, typename Element>
class RecipeProvider : public ProviderHandle<typename Element::Build> {
public:
    using Build = typename Element::Build;
    using ElementType = Element;
    template <typename A>
    using FamilyRecipe = typename FamilyBuild<Build, A>::Recipe;

    RecipeProvider(QString name, Build build)
        : Handle(Handle::newKey(std::move(name)), std::move(build)) {}

    Self autoDispose() const { return Self(this->autoDisposeKey(), this->recipe_); }

    template <typename A>
    static ProviderFamily<Self, A> family(QString name, FamilyRecipe<A> build) {
        return ProviderFamily<Self, A>(std::move(name), std::move(build));
    }

    Override overrideWith(Build build) const { return this->overrideWithRecipe(std::move(build)); }

    std::shared_ptr<Element> createElement(ContainerCore& core, const Override* replacement) const {
        return std::make_shared<Element>(core, this->key_, this->recipeIn(replacement));
    }

private:
    using Handle = ProviderHandle<Build>;
    template <typename, typename>
    friend class tarvesk::ProviderFamily;

    RecipeProvider(ProviderKey key, Build build)
        : Handle(std::move(key), std::move(build)) {}

    template <typename A>
    static Self familyMember(ProviderKey key, const FamilyRecipe<A>& recipe, A arg) {
        return Self(std::move(key), FamilyBuild<Build, A>::bind(recipe, std::move(arg)));
    }
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const FamilyRecipe<A>& recipe, const A& arg) {
        return std::make_shared<const Build>(FamilyBuild<Build, A>::bind(recipe, arg));
    }
};

}  // namespace tarvesk::detail
