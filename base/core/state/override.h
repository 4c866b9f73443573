#pragma once

#include "base/core/state/provider_key.h"

#include <functional>
#include <memory>

namespace tarvesk {

// Replaces, inside one container, how a provider (or every member of a family) is built. Made by a
// provider's overrideWithValue / overrideWith and handed to the ProviderContainer constructor.
class Override {
public:
    // Gives the replacement recipe for one provider; for a family override, for the member with `arg`.
    using Recipe = std::function<std::shared_ptr<const void>(const detail::ArgBase* arg)>;

    Override(detail::ProviderKey key, bool wholeFamily, Recipe recipe)
        : key_(std::move(key)),
          wholeFamily_(wholeFamily),
          recipe_(std::move(recipe)) {}

    const detail::ProviderKey& key() const { return key_; }
    bool coversFamily() const { return wholeFamily_; }
    std::shared_ptr<const void> recipeFor(const detail::ArgBase* arg) const { return recipe_(arg); }

private:
    detail::ProviderKey key_;
    bool wholeFamily_;
    Recipe recipe_;
};

}  // namespace tarvesk
