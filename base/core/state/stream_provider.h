#pragma once

#include "base/core/state/async_element.h"
#include "base/core/state/async_value.h"
#include "base/core/state/recipe_provider.h"
#include "base/core/state/ref.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace tarvesk {

// Where a stream provider's source pushes its events. Copy it into the source's callbacks; events
// pushed after the provider rebuilt or was disposed are dropped.
template <typename T>
class StreamSink {
public:
    StreamSink(std::weak_ptr<detail::AsyncElement<T>> element, quint64 generation)
        : element_(std::move(element)),
          generation_(generation) {}

    void add(T value) const {
        if (const auto element = element_.lock()) element->settle(generation_, AsyncValue<T>::data(std::move(value)));
    }

    void addError(std::exception_ptr error, QString message = {}) const {
        if (const auto element = element_.lock()) {
            element->settle(generation_, AsyncValue<T>::failure(std::move(error), std::move(message)));
        }
    }

    // False once the provider rebuilt or was disposed: the source may stop.
    bool isActive() const {
        const auto element = element_.lock();
        return element && !element->isDisposed() && element->generation() == generation_;
    }

private:
    std::weak_ptr<detail::AsyncElement<T>> element_;
    quint64 generation_;
};

namespace detail {

template <typename T>
class StreamElement final : public AsyncElement<T> {
public:
    using Build = std::function<void(Ref&, StreamSink<T>)>;

    StreamElement(ContainerCore& core, ProviderKey key, Build build)
        : AsyncElement<T>(core, std::move(key)),
          build_(std::move(build)) {}

protected:
    void performBuild() override {
        const quint64 generation = this->generation();
        this->beginSyncPart();
        try {
            Ref ref(this->weak_from_this(), generation);
            build_(ref, StreamSink<T>(this->weakSelf(), generation));
        } catch (...) {
            this->settle(generation, AsyncValue<T>::failure(std::current_exception()));
        }
        this->endSyncPart();
    }

private:
    Build build_;
};

}  // namespace detail

// Values that arrive over time, seen as an AsyncValue<T>. The build sets up a source (a signal
// connection, a callback) that pushes into the sink, and tears it down in ref.onDispose; the state is
// loading until the first event.
template <typename T>
class StreamProvider : public detail::RecipeProvider<StreamProvider<T>, detail::StreamElement<T>> {
    using Base = detail::RecipeProvider<StreamProvider, detail::StreamElement<T>>;

public:
    using Value = T;
    using State = AsyncValue<T>;
    using Base::Base;

    // One event, at once.
    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref&, StreamSink<T> sink) { sink.add(value); });
    }
};

}  // namespace tarvesk
