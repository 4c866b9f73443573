#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/state/async_element.h"
#include "base/core/state/async_value.h"
#include "base/core/state/notifier_base.h"
#include "base/core/state/ref.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tarvesk {

// A state holder whose state is built by a coroutine: a subclass defines
// `QCoro::Task<T> build(Ref&)` (family: `build(Ref&, const Arg&)`) and methods that set the state.
// A write that must return only once the state was reloaded does
// `ref().invalidateSelf(); co_return co_await future();`.
template <typename T>
class AsyncNotifier : public detail::NotifierBase {
public:
    using Value = T;
    using State = AsyncValue<T>;

    AsyncValue<T> state() const {
        const auto element = element_.lock();
        return element ? element->current() : AsyncValue<T>::loading();
    }

    // The value of the build in flight, or of a new build when the provider is stale; rethrows the
    // build's error.
    QCoro::Task<T> future() const { return detail::AsyncElement<T>::awaitValue(element_); }

protected:
    // Settled data or an error replaces a build in flight. Ignored once the provider is gone.
    void setState(AsyncValue<T> next) {
        if (const auto element = element_.lock()) element->replace(std::move(next));
    }

    // Awaits the current value, applies `change` and stores the result as data.
    QCoro::Task<T> update(std::function<T(const T&)> change) {
        const auto alive = shared_from_this();
        const T next = change(co_await future());
        setState(AsyncValue<T>::data(next));
        co_return next;
    }

private:
    template <typename, typename, typename, typename>
    friend class detail::NotifierElementBase;

    std::weak_ptr<detail::AsyncElement<T>> element_;
};

namespace detail {

template <typename N>
class AsyncNotifierElement final
    : public NotifierElementBase<N, AsyncNotifier<typename N::Value>, AsyncElement<typename N::Value>,
                                 QCoro::Task<typename N::Value>> {
public:
    using Value = typename N::Value;
    using NotifierElementBase<N, AsyncNotifier<Value>, AsyncElement<Value>, QCoro::Task<Value>>::NotifierElementBase;

    std::shared_ptr<N> notifier() const {
        if (!this->madeNotifier()) {
            const auto current = this->current();
            if (current.hasError()) std::rethrow_exception(current.error());
            throw ProviderStateError("notifier of \"" + this->describe().toStdString() + "\" is gone");
        }
        return this->madeNotifier();
    }

protected:
    void performBuild() override {
        std::exception_ptr failed;
        try {
            this->ensureNotifier();
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            this->runBuild([failed](Ref&) -> QCoro::Task<Value> { std::rethrow_exception(failed); });
            return;
        }
        // The build's callable holds the notifier, so a build still running after disposal finds it alive.
        this->runBuild(
            [notifier = this->madeNotifier(), build = this->buildStep()](Ref& ref) { return build(*notifier, ref); });
    }

    void releaseState() override {
        AsyncElement<Value>::releaseState();
        this->releaseNotifier();
    }
};

}  // namespace detail

}  // namespace tarvesk
