#pragma once

// The provider container: named providers whose values live in a ProviderContainer.
//
//   // Providers are constants that say how to build a value; a family takes an argument.
//   const auto daoProvider = Provider<std::shared_ptr<ReferenceDao>>("referenceDao", [](Ref& ref) {...});
//   const auto tableRevisionProvider = StreamProvider<int>::family<QString>("tableRevision",
//       [](Ref& ref, StreamSink<int> sink, const QString& table) {
//           auto db = ref.watch(databaseProvider);
//           sink.add(db->revision(table));
//           auto connection = QObject::connect(db.get(), &Db::changed, [sink, db, table] {
//               sink.add(db->revision(table));
//           });
//           ref.onDispose([connection] { QObject::disconnect(connection); });
//       });
//
//   class MachinesNotifier : public AsyncNotifier<QList<Machine>> {
//   public:
//       QCoro::Task<QList<Machine>> build(Ref& ref) {
//           ref.watch(tableRevisionProvider("machines"));  // rebuilt on every change of the table
//           auto dao = ref.watch(daoProvider);              // dependencies are collected anew each build
//           co_return co_await dao->machines();
//       }
//       QCoro::Task<QList<Machine>> add(Machine machine) {
//           const auto alive = shared_from_this();          // the method may outlive the provider
//           co_await ref().read(daoProvider)->insert(machine);
//           ref().invalidateSelf();
//           co_return co_await future();                    // returns once the state was reloaded
//       }
//   };
//   const auto machinesProvider = AsyncNotifierProvider<MachinesNotifier>("machines");
//
//   ProviderContainer container({daoProvider.overrideWithValue(fakeDao)});
//   container.read(machinesProvider);                        // AsyncValue<QList<Machine>>
//   co_await container.read(machinesProvider.notifier())->add(m);
//   auto subscription = container.listen(machinesProvider, [](const auto& next) {...}, true);
//   scope_.watch(machinesProvider, [this](const AsyncValue<QList<Machine>>& v) { show(v); });
//
// Kinds: Provider<T> (computed value), FutureProvider<T> (a coroutine), StreamProvider<T> (events
// pushed into a sink), NotifierProvider<N> and AsyncNotifierProvider<N> (state holders with methods);
// ::family<Arg> of each, and .autoDispose() to dispose a value once nothing listens to or watches it
// (others live as long as the container); select(provider, selector) for a narrowed view that notifies
// only when the selected part changes; invalidate(family) for every member. A value is rebuilt when
// something it watched changed and it is read, or at once when someone listens to it. Errors are kept
// as the state and never retried.
// Everything runs on the UI thread.

#include "base/core/state/async_notifier.h"
#include "base/core/state/async_notifier_provider.h"
#include "base/core/state/async_value.h"
#include "base/core/state/future_provider.h"
#include "base/core/state/notifier.h"
#include "base/core/state/notifier_provider.h"
#include "base/core/state/override.h"
#include "base/core/state/provider_container.h"
#include "base/core/state/provider_family.h"
#include "base/core/state/provider_handle.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/recipe_provider.h"
#include "base/core/state/ref.h"
#include "base/core/state/state_element.h"
#include "base/core/state/stream_provider.h"
#include "base/core/state/subscription.h"

#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvesk {

namespace detail {

template <typename T>
class ValueElement final : public StateElement<T> {
public:
    using Build = std::function<T(Ref&)>;

    ValueElement(ContainerCore& core, ProviderKey key, Build build)
        : StateElement<T>(core, std::move(key)),
          build_(std::move(build)) {}

protected:
    void performBuild() override {
        try {
            Ref ref(this->weak_from_this(), this->generation());
            this->commit(build_(ref));
        } catch (...) {
            this->fail(std::current_exception());
        }
    }

private:
    Build build_;
};

}  // namespace detail

// A value computed synchronously from other providers. Dependents and listeners hear of a rebuild
// only when the value differs (for types with operator==). A build that throws makes reads rethrow.
template <typename T>
class Provider : public detail::RecipeProvider<Provider<T>, detail::ValueElement<T>> {
    using Base = detail::RecipeProvider<Provider, detail::ValueElement<T>>;

public:
    using State = T;
    using Base::Base;

    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref&) { return value; });
    }
};

namespace detail {

// Names one selection: the source provider and the selector. A selector without state (a lambda
// without captures) is told apart by its type alone; a member or function pointer also by its value.
template <typename P, typename F>
struct SelectionArg {
    P source;
    F selector;

    bool operator==(const SelectionArg& other) const {
        if constexpr (std::equality_comparable<F>) {
            return source.key() == other.source.key() && selector == other.selector;
        } else {
            return source.key() == other.source.key();
        }
    }
    QString describe() const { return source.key().describe(); }
    friend size_t qHash(const SelectionArg& arg, size_t seed = 0) { return arg.source.key().hash() ^ seed; }
};

}  // namespace detail

// A narrowed view of `source`: selector(value) as a provider of its own, whose watchers and listeners
// hear of a change only when the selected part changed.
//
//   ref.watch(select(currentSettingsProvider, &AppSettings::weekStartDay));
//   ref.watch(select(currentSettingsProvider, [](const AppSettings& s) { return s.truckTons > 0; }));
//
// The selection is disposed once nothing uses it. For an asynchronous source the selector receives
// its AsyncValue.
template <typename P, typename F>
auto select(const P& source, F selector) {
    static_assert(std::equality_comparable<F> || (std::is_empty_v<F> && std::default_initializable<F>),
                  "a selector is a member pointer, a function or a lambda without captures");
    using State = typename P::State;
    using R = std::decay_t<std::invoke_result_t<const F&, const State&>>;
    static_assert(std::equality_comparable<R>, "a selected value needs operator== to tell a change");
    using Arg = detail::SelectionArg<P, F>;

    // One family for each kind of source and selector; its members are keyed by the source and selector.
    static const auto selections =
        Provider<R>::template family<Arg>(QStringLiteral("select"), [](Ref& ref, const Arg& arg) {
            return std::invoke(arg.selector, ref.watch(arg.source));
        }).autoDispose();
    return selections(Arg{source, std::move(selector)});
}

}  // namespace tarvesk
