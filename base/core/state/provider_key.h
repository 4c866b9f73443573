#pragma once

#include <QHash>
#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvesk::detail {

// What every copy of one provider constant (or every member of one family) shares. Its address is the
// provider's identity; the name only serves messages.
struct Definition {
    QString name;
    bool autoDispose = false;
};

std::shared_ptr<const Definition> makeDefinition(QString name, bool autoDispose);

template <typename A>
concept QtHashable = requires(const A& a) {
    { qHash(a) } -> std::convertible_to<size_t>;
};

template <typename A>
concept StdHashable = requires(const A& a) {
    { std::hash<A>{}(a) } -> std::convertible_to<size_t>;
};

// A family argument, compared by value.
class ArgBase {
public:
    virtual ~ArgBase() = default;
    virtual bool equals(const ArgBase& other) const = 0;
    virtual size_t hash() const = 0;
    virtual QString describe() const = 0;
};

template <typename A>
class Arg final : public ArgBase {
public:
    explicit Arg(A value)
        : value_(std::move(value)) {}

    const A& value() const { return value_; }

    bool equals(const ArgBase& other) const override {
        const auto* same = dynamic_cast<const Arg*>(&other);
        return same != nullptr && same->value_ == value_;
    }

    size_t hash() const override {
        if constexpr (QtHashable<A>) {
            return qHash(value_);
        } else if constexpr (StdHashable<A>) {
            return std::hash<A>{}(value_);
        } else {
            return 0;  // still correct: equal arguments are then told apart by operator== alone
        }
    }

    QString describe() const override {
        if constexpr (std::is_convertible_v<A, QString>) {
            return value_;
        } else if constexpr (std::is_arithmetic_v<A>) {
            return QString::number(value_);
        } else if constexpr (requires {
                                 { value_.describe() } -> std::convertible_to<QString>;
                             }) {
            return value_.describe();
        } else {
            return QStringLiteral("...");
        }
    }

private:
    A value_;
};

// Identifies one provider inside a container: its definition, plus the argument for a family member.
class ProviderKey {
public:
    ProviderKey(std::shared_ptr<const Definition> definition, std::shared_ptr<const ArgBase> arg);

    const Definition& definition() const { return *definition_; }
    const std::shared_ptr<const Definition>& sharedDefinition() const { return definition_; }
    const ArgBase* arg() const { return arg_.get(); }
    size_t hash() const { return hash_; }
    // "name" or "name(argument)", for messages.
    QString describe() const;
    // The same argument under another definition (an autoDispose copy of a provider).
    ProviderKey withDefinition(std::shared_ptr<const Definition> definition) const;

    bool operator==(const ProviderKey& other) const;

private:
    std::shared_ptr<const Definition> definition_;
    std::shared_ptr<const ArgBase> arg_;
    size_t hash_;
};

struct ProviderKeyHash {
    size_t operator()(const ProviderKey& key) const { return key.hash(); }
};

}  // namespace tarvesk::detail
