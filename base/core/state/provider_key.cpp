/*
 * Builds and compares provider keys: a shared definition's address plus an optional argument. The
 * constructor computes the hash once and stores it in the key.
 */
#include "base/core/state/provider_key.h"

namespace tarvesk::detail {

std::shared_ptr<const Definition> makeDefinition(QString name, bool autoDispose) {
    return std::make_shared<const Definition>(Definition{std::move(name), autoDispose});
}

ProviderKey::ProviderKey(std::shared_ptr<const Definition> definition, std::shared_ptr<const ArgBase> arg)
    : definition_(std::move(definition)),
      arg_(std::move(arg)) {
    const size_t base = std::hash<const Definition*>{}(definition_.get());
    // Mixing in the argument's hash spreads a family's members, which all share one base.
    hash_ = arg_ ? base ^ (arg_->hash() + 0x9e3779b97f4a7c15ULL + (base << 6) + (base >> 2)) : base;
}

QString ProviderKey::describe() const {
    if (!arg_) return definition_->name;
    return QStringLiteral("%1(%2)").arg(definition_->name, arg_->describe());
}

// Another definition has another address, so the result differs from this key even when both names
// match.
ProviderKey ProviderKey::withDefinition(std::shared_ptr<const Definition> definition) const {
    return ProviderKey(std::move(definition), arg_);
}

bool ProviderKey::operator==(const ProviderKey& other) const {
    if (definition_ != other.definition_) return false;
    if (!arg_ || !other.arg_) return arg_ == other.arg_;
    return arg_ == other.arg_ || arg_->equals(*other.arg_);
}

}  // namespace tarvesk::detail
