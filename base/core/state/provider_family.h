#pragma once

#include "base/core/state/override.h"
#include "base/core/state/provider_key.h"

#include <QString>

#include <memory>
#include <utility>

namespace tarvesk {

// Providers keyed by an argument: family(arg) is the provider for that argument. Arguments are
// compared by value (operator==; a qHash or std::hash makes lookups fast). Each member has its own
// state, so invalidating one leaves the others alone; invalidating the family itself reaches every member.
template <typename P, typename A>
class ProviderFamily {
public:
    using Recipe = typename P::template FamilyRecipe<A>;

    ProviderFamily(QString name, Recipe recipe)
        : definition_(detail::makeDefinition(std::move(name), false)),
          recipe_(std::move(recipe)) {}

    P operator()(A arg) const {
        detail::ProviderKey key(definition_, std::make_shared<const detail::Arg<A>>(arg));
        return P::template familyMember<A>(std::move(key), recipe_, std::move(arg));
    }

    // Members are disposed when nothing uses them.
    ProviderFamily autoDispose() const {
        ProviderFamily copy(*this);
        copy.definition_ = detail::makeDefinition(definition_->name, true);
        return copy;
    }

    // Replaces the recipe of every member (one member: family(arg).overrideWith...).
    Override overrideWith(Recipe replacement) const {
        return Override(detail::ProviderKey(definition_, nullptr), true,
                        [replacement = std::move(replacement)](const detail::ArgBase* arg) {
                            const auto& value = static_cast<const detail::Arg<A>*>(arg)->value();
                            return P::template familyOverride<A>(replacement, value);
                        });
    }

    const QString& name() const { return definition_->name; }
    // What every member shares; the container finds the members by it.
    const detail::Definition& definition() const { return *definition_; }

private:
    std::shared_ptr<const detail::Definition> definition_;
    Recipe recipe_;
};

}  // namespace tarvesk
