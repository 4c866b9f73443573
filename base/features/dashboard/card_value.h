#pragma once

#include "base/core/state/async_value.h"
#include "base/core/state/provider_container.h"
#include "base/features/dashboard/dashboard_card.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace tarvesk {

// What a card shows of the one provider it follows at a time (usually the selected range's): follow()
// drops the value of the provider followed before and listens to the new one; every change calls
// `changed`. Reads like the std::optional of the latest value (see keepLatest).
template <typename T>
class CardValue {
public:
    explicit CardValue(std::function<void()> changed)
        : changed_(std::move(changed)) {}
    CardValue(const CardValue&) = delete;
    CardValue& operator=(const CardValue&) = delete;

    template <typename P>
    void follow(ProviderContainer& container, const P& provider) {
        value_.reset();
        watch_ = container.listen(
            provider,
            [this](const AsyncValue<T>& state) {
                keepLatest(value_, state);
                changed_();
            },
            true);
    }

    void reset() { value_.reset(); }

    // The spinner until the first value, then the body; true once there is a value.
    bool showIn(QWidget* loading, QWidget* body) const {
        loading->setVisible(!value_);
        body->setVisible(value_.has_value());
        return value_.has_value();
    }

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }

private:
    std::function<void()> changed_;
    std::optional<T> value_;
    Subscription watch_;  // last, so that it ends first
};

}  // namespace tarvesk
