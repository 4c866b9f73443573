/*
 * Tests providers whose state comes from a notifier object: build() supplies the first state, and
 * the object's own methods change it later. The synchronous cases use a counter and a value
 * derived from it, while the asynchronous ones use a list loaded from a delayed store, written to
 * and reloaded. Provider definitions are shared by the tests, but state lives in the container.
 * Each test therefore creates its own container and begins with a zero counter and an empty store.
 */
#include "base/core/state/provider.h"

#include "base/core/errors/app_errors.h"
#include "tests/base/core/state/gate.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// A store with an asynchronous read, standing in for a DAO.
class Store {
public:
    // The sleep forces a real suspension, so a build that reads the store stays in its loading
    // state until the event loop runs.
    QCoro::Task<QStringList> names() const {
        co_await QCoro::sleepFor(2ms);
        ++reads;
        co_return names_;
    }
    // The name is taken by value because it is used after the sleep, when a caller's temporary
    // would be gone.
    QCoro::Task<void> insert(QString name) {
        co_await QCoro::sleepFor(2ms);
        names_ << name;
    }
    mutable int reads = 0;

private:
    QStringList names_;
};

// A container creates one store and shares it, so a reload reads the same list that add() has
// written to.
const auto storeProvider = Provider<std::shared_ptr<Store>>("store", [](Ref&) { return std::make_shared<Store>(); });

class Counter : public Notifier<int> {
public:
    int build(Ref&) {
        ++builds;
        return 0;
    }
    void increment() { setState(state() + 1); }
    // Belongs to the object and not to its state, so it keeps counting when a rebuild resets the
    // state to 0.
    int builds = 0;
};

class Step : public Notifier<int> {
public:
    // Watching ties the result to the counter: with a count of 1, size 3 gives 3 and size 10 gives
    // 10.
    int build(Ref& ref, const int& size) { return ref.watch(counterProvider) * size; }
    static inline const auto counterProvider = NotifierProvider<Counter>("counter");
};

class Names : public AsyncNotifier<QStringList> {
public:
    QCoro::Task<QStringList> build(Ref& ref) {
        // The local shared pointer keeps the store alive while the read is suspended.
        const auto store = ref.watch(storeProvider);
        co_return co_await store->names();
    }

    // Returns only once the state shows the new name.
    QCoro::Task<QStringList> add(QString name) {
        // Keeps this object alive across the suspensions below, even when the container and the
        // caller let go of it meanwhile.
        const auto alive = shared_from_this();
        co_await ref().read(storeProvider)->insert(name);
        // The order matters: the insert must be complete before the reload starts, or the reload
        // could read the old list. The future is requested afterwards so that it belongs to the
        // new build.
        ref().invalidateSelf();
        co_return co_await future();
    }

    QCoro::Task<QStringList> sorted() {
        // The callback gets a const list, so it sorts a copy. The sorted order lives in the state
        // only: the store keeps insertion order, and a reload would bring that back.
        return update([](const QStringList& names) {
            QStringList copy = names;
            copy.sort();
            return copy;
        });
    }

    // Publishes data without touching the store, and takes precedence over a build that is still
    // running.
    void show(QStringList names) { setState(AsyncValue<QStringList>::data(std::move(names))); }
};

const auto namesProvider = AsyncNotifierProvider<Names>("names");

TEST(NotifierProviderTest, MethodsSetTheStateThatWatchersAndListenersSee) {
    const auto label =
        Provider<QString>("label", [](Ref& ref) { return QString::number(ref.watch(Step::counterProvider)); });
    ProviderContainer container;
    std::vector<int> seen;
    const auto subscription = container.listen(Step::counterProvider, [&](const int& next) { seen.push_back(next); });

    const auto counter = container.read(Step::counterProvider.notifier());
    counter->increment();
    counter->increment();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(container.read(label), "2");
    EXPECT_EQ(counter->state(), 2);
}

TEST(NotifierProviderTest, TheNotifierObjectLivesAcrossRebuilds) {
    ProviderContainer container;
    const auto before = container.read(Step::counterProvider.notifier());
    // Rebuilding calls build() again on the existing object, so the state returns to 0 while the
    // pointer stays the same and the build count reaches 2.
    container.invalidate(Step::counterProvider);
    EXPECT_EQ(container.read(Step::counterProvider), 0);
    const auto after = container.read(Step::counterProvider.notifier());
    EXPECT_EQ(before, after);
    EXPECT_EQ(after->builds, 2);
}

TEST(NotifierProviderTest, FamilyMembersHaveTheirOwnNotifier) {
    const auto step = NotifierProvider<Step>::family<int>("step");
    ProviderContainer container;
    container.read(Step::counterProvider.notifier())->increment();
    EXPECT_EQ(container.read(step(3)), 3);
    EXPECT_EQ(container.read(step(10)), 10);
    // Both members watch the same counter, yet each argument has its own notifier object.
    EXPECT_NE(container.read(step(3).notifier()), container.read(step(10).notifier()));
}

TEST(NotifierProviderTest, OverrideWithMakesAnotherNotifier) {
    struct Seeded : Notifier<int> {
        // Has to be virtual: the provider knows the notifier as Seeded, and the replacement's
        // build() is reached only through dynamic dispatch.
        virtual int build(Ref&) { return 1; }
    };
    struct Fake : Seeded {
        int build(Ref&) override { return 99; }
    };
    const auto seeded = NotifierProvider<Seeded>("seeded");
    ProviderContainer container({seeded.overrideWith([] { return std::make_shared<Fake>(); })});
    EXPECT_EQ(container.read(seeded), 99);
}

TEST(AsyncNotifierProviderTest, AWriteReturnsOnlyOnceTheStateWasReloaded) {
    ProviderContainer container;
    std::vector<AsyncValue<QStringList>> seen;
    const auto subscription =
        container.listen(namesProvider, [&](const AsyncValue<QStringList>& next) { seen.push_back(next); });
    // Waits for the first load before writing, so that the empty list is the first state recorded.
    EXPECT_TRUE(test::await(container.future(namesProvider)).isEmpty());

    const QStringList afterWrite = test::await(container.read(namesProvider.notifier())->add(QStringLiteral("kiln")));
    EXPECT_EQ(afterWrite, QStringList{"kiln"});
    EXPECT_EQ(container.read(namesProvider).value(), QStringList{"kiln"});
    ASSERT_EQ(seen.size(), 3U);  // data [], reloading with [], data [kiln]
    EXPECT_TRUE(seen[1].isRefreshing());
    EXPECT_TRUE(seen[1].value().isEmpty());
}

TEST(AsyncNotifierProviderTest, UpdateAppliesAChangeToTheSettledValue) {
    ProviderContainer container;
    const auto names = container.read(namesProvider.notifier());
    test::await(names->add(QStringLiteral("mixer")));
    test::await(names->add(QStringLiteral("belt")));
    // "mixer" was stored before "belt", so this order can come only from the sort.
    EXPECT_EQ(test::await(names->sorted()), (QStringList{"belt", "mixer"}));
    EXPECT_EQ(container.read(namesProvider).value(), (QStringList{"belt", "mixer"}));
}

TEST(AsyncNotifierProviderTest, SettledStateSetByAMethodReplacesABuildInFlight) {
    ProviderContainer container;
    const auto subscription = container.listen(namesProvider, [](const AsyncValue<QStringList>&) {});
    const auto names = container.read(namesProvider.notifier());
    // Makes sure a build really is in flight, since otherwise there would be nothing to replace.
    ASSERT_TRUE(names->state().isLoading());
    names->show(QStringList{"shown"});
    // The wait is well above the 2 ms store read, so the replaced build has time to finish and
    // would overwrite "shown" if its result were still accepted.
    test::spin(20);  // the build finishes meanwhile
    EXPECT_EQ(container.read(namesProvider).value(), QStringList{"shown"});
}

TEST(AsyncNotifierProviderTest, AMethodOutlivingItsContainerEndsQuietly) {
    // Both are declared outside the scope below, so the notifier and its unfinished call outlive
    // the container.
    std::shared_ptr<Names> names;
    QCoro::Task<QStringList> pending;
    {
        ProviderContainer container;
        names = container.read(namesProvider.notifier());
        test::await(container.future(namesProvider));
        // The call is suspended in the store's insert when the container is destroyed at the end
        // of this scope.
        pending = names->add(QStringLiteral("late"));
    }
    // Resuming finishes the insert, but the steps after it need the container and throw. The error
    // ends up in the task, where the caller can catch it.
    const std::exception_ptr error = test::awaitError(std::move(pending));
    EXPECT_TRUE(test::isError<ProviderStateError>(error));
    // The state can still be asked for after disposal, but the list loaded earlier is no longer in
    // it.
    EXPECT_FALSE(names->state().hasValue());
}

TEST(AsyncNotifierProviderTest, ABuildThatThrowsIsAnErrorState) {
    struct Broken : AsyncNotifier<int> {
        QCoro::Task<int> build(Ref&) {
            // The sleep makes the failure arrive later, when the provider is already in its
            // loading state.
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("no table");
        }
    };
    const auto broken = AsyncNotifierProvider<Broken>("broken");
    ProviderContainer container;
    EXPECT_TRUE(test::isError<std::runtime_error>(test::awaitError(container.future(broken))));
    EXPECT_EQ(container.read(broken).errorMessage(), "no table");
}

}  // namespace
}  // namespace tarvesk
