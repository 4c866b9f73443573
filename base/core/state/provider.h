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
// (others live as long as the container). A value is rebuilt when something it watched changed and it
// is read, or at once when someone listens to it. Errors are kept as the state and never retried.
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

#include <functional>
#include <memory>
#include <utility>

namespace tarvesk {

namespace detail {

template <typename T>
class ValueElement final : public StateElement<T> {
public:
    using Build = std::function<T(Ref&)>;

    ValueElement(ContainerCore& core, ProviderKey key, Build build)
        : StateElement<T>(core, std::move(key)), build_(std::move(build)) {}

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

}  // namespace tarvesk
