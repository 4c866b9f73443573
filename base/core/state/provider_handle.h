#pragma once

#include "base/core/state/override.h"
#include "base/core/state/provider_key.h"

#include <QString>

#include <memory>
#include <utility>

namespace tarvesk::detail {

// What every provider constant holds: its key (identity) and its recipe (how its value is built).
template <typename Recipe>
class ProviderHandle {
public:
    const ProviderKey& key() const { return key_; }
    const QString& name() const { return key_.definition().name; }
    bool autoDisposes() const { return key_.definition().autoDispose; }

protected:
    ProviderHandle(ProviderKey key, Recipe recipe)
        : key_(std::move(key)),
          recipe_(std::move(recipe)) {}

    static ProviderKey newKey(QString name) { return ProviderKey(makeDefinition(std::move(name), false), nullptr); }
    ProviderKey autoDisposeKey() const { return key_.withDefinition(makeDefinition(name(), true)); }

    // The recipe in force in a container: its override's, or this provider's own.
    Recipe recipeIn(const Override* replacement) const {
        if (replacement == nullptr) return recipe_;
        return *std::static_pointer_cast<const Recipe>(replacement->recipeFor(key_.arg()));
    }

    Override overrideWithRecipe(Recipe recipe) const {
        return Override(key_, false, [recipe = std::move(recipe)](const ArgBase*) -> std::shared_ptr<const void> {
            return std::make_shared<const Recipe>(recipe);
        });
    }

    ProviderKey key_;
    Recipe recipe_;
};

}  // namespace tarvesk::detail
