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
    ValueElement(ContainerCore& core, ProviderKey key, std::function<T(Ref&)> build)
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
    std::function<T(Ref&)> build_;
};

}  // namespace detail

// A value computed synchronously from other providers. Dependents and listeners hear of a rebuild
// only when the value differs (for types with operator==). A build that throws makes reads rethrow.
template <typename T>
class Provider : public detail::ProviderHandle<std::function<T(Ref&)>> {
public:
    using State = T;
    using Build = std::function<T(Ref&)>;
    using ElementType = detail::ValueElement<T>;
    template <typename A>
    using FamilyRecipe = std::function<T(Ref&, const A&)>;

    Provider(QString name, Build build) : Base(Base::newKey(std::move(name)), std::move(build)) {}

    Provider autoDispose() const { return Provider(this->autoDisposeKey(), this->recipe_); }

    template <typename A>
    static ProviderFamily<Provider, A> family(QString name, FamilyRecipe<A> build) {
        return ProviderFamily<Provider, A>(std::move(name), std::move(build));
    }

    Override overrideWithValue(T value) const {
        return this->overrideWithRecipe([value](Ref&) { return value; });
    }
    Override overrideWith(Build build) const { return this->overrideWithRecipe(std::move(build)); }

    std::shared_ptr<ElementType> createElement(detail::ContainerCore& core, const Override* replacement) const {
        return std::make_shared<ElementType>(core, this->key_, this->recipeIn(replacement));
    }

private:
    using Base = detail::ProviderHandle<Build>;
    template <typename, typename>
    friend class ProviderFamily;

    Provider(detail::ProviderKey key, Build build) : Base(std::move(key), std::move(build)) {}

    template <typename A>
    static Provider familyMember(detail::ProviderKey key, const FamilyRecipe<A>& build, A arg) {
        return Provider(std::move(key), [build, arg = std::move(arg)](Ref& ref) { return build(ref, arg); });
    }
    template <typename A>
    static std::shared_ptr<const void> familyOverride(const FamilyRecipe<A>& build, const A& arg) {
        return std::make_shared<const Build>([build, arg](Ref& ref) { return build(ref, arg); });
    }
};

}  // namespace tarvesk
