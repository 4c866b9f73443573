#pragma once

#include "base/core/state/async_element.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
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
        : element_(std::move(element)), generation_(generation) {}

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
        : AsyncElement<T>(core, std::move(key)), build_(std::move(build)) {}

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
class StreamProvider : public detail::ProviderHandle<std::function<void(Ref&, StreamSink<T>)>> {
public:
    using Value = T;
    using State = AsyncValue<T>;
    using Build = std::function<void(Ref&, StreamSink<T>)>;
    using ElementType = detail::StreamElement<T>;
    template <typename A>
    using FamilyRecipe = std::function<void(Ref&, StreamSink<T>, const A&)>;

    StreamProvider(QString name, Build build) : Base(Base::newKey(std::move(name)), std::move(build)) {}

    StreamProvider autoDispose() const { return StreamProvider(this->autoDisposeKey(), this->recipe_); }

    template <typename A>
    static ProviderFamily<StreamProvider, A> family(QString name, FamilyRecipe<A> build) {
        return ProviderFamily<StreamProvider, A>(std::move(name), std::move(build));
    }

    // One event, at once.
    Override overrideWithValue(T value) const {
        return this->overrideWithRecipe([value](Ref&, StreamSink<T> sink) { sink.add(value); });
    }
    Override overrideWith(Build build) const { return this->overrideWithRecipe(std::move(build)); }

    std::shared_ptr<ElementType> createElement(detail::ContainerCore& core, const Override* replacement) const {
        return std::make_shared<ElementType>(core, this->key_, this->recipeIn(replacement));
    }

private:
    using Base = detail::ProviderHandle<Build>;
    template <typename, typename>
    friend class ProviderFamily;

    StreamProvider(detail::ProviderKey key, Build build) : Base(std::move(key), std::move(build)) {}

    template <typename A>
    static StreamProvider familyMember(detail::ProviderKey key, const FamilyRecipe<A>& build, A arg) {
        return StreamProvider(std::move(key), [build, arg = std::move(arg)](Ref& ref, StreamSink<T> sink) {
            build(ref, std::move(sink), arg);
        });
    }
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const FamilyRecipe<A>& build, const A& arg) {
        return std::make_shared<const Build>(
            [build, arg](Ref& ref, StreamSink<T> sink) { build(ref, std::move(sink), arg); });
    }
};

}  // namespace tarvesk
