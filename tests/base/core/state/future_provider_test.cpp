/*
 * Drives asynchronous providers through loading, reload, failure, override and disposal, and
 * checks what readers, listeners and awaiting coroutines get. Where the order of completion
 * matters, builds wait on gates that the test opens by hand. Opening a gate resumes the waiting
 * build inside that call, so checks can follow at once. Builds that sleep need the event loop
 * instead, which the test helpers run while they wait.
 */
#include "base/core/state/provider.h"

#include "base/core/errors/app_errors.h"
#include "tests/base/core/state/gate.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// A dependency that tests can change at will: set() makes setState reachable from outside, which
// causes whatever watches this notifier to rebuild.
class IntSource : public Notifier<int> {
public:
    int build(Ref&) { return 0; }
    void set(int value) { setState(value); }
};

// Builds that each wait for their own gate, so a test decides when and in which order they finish.
class GatedBuilds {
public:
    // A QCoro task runs at once up to its first suspension, so the gate is already registered and
    // counted when next() returns. The reference stays valid while later builds add gates, because
    // each gate is a separate heap object.
    QCoro::Task<int> next() {
        gates_.push_back(std::make_unique<test::Gate<int>>());
        test::Gate<int>& gate = *gates_.back();
        co_return co_await gate.wait();
    }
    int started() const { return static_cast<int>(gates_.size()); }
    // Builds are numbered from 0 in the order they started. at() throws for a build that has not
    // started, which is why tests check started() before finishing a later one.
    void finish(int build, int value) { gates_.at(static_cast<size_t>(build))->open(value); }

private:
    // Gates are kept until the whole object goes, so build numbers stay stable and a suspended
    // build's pointer to its gate stays valid.
    std::deque<std::unique_ptr<test::Gate<int>>> gates_;
};

TEST(FutureProviderTest, LoadsThenHoldsTheValue) {
    const auto answer = FutureProvider<int>("answer", [](Ref&) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(5ms);
        co_return 42;
    });
    ProviderContainer container;
    // The first read starts the build and returns without waiting for it.
    const AsyncValue<int> first = container.read(answer);
    EXPECT_TRUE(first.isLoading());
    EXPECT_FALSE(first.hasValue());
    EXPECT_THROW(first.value(), ProviderStateError);

    EXPECT_EQ(test::await(container.future(answer)), 42);
    const AsyncValue<int> settled = container.read(answer);
    EXPECT_FALSE(settled.isLoading());
    EXPECT_EQ(settled.value(), 42);
    EXPECT_EQ(settled.valueOrNull(), 42);
}

TEST(FutureProviderTest, AReloadKeepsThePreviousDataUntilTheNewValueArrives) {
    GatedBuilds builds;
    const auto total = FutureProvider<int>("total", [&](Ref&) { return builds.next(); });
    ProviderContainer container;
    std::vector<AsyncValue<int>> seen;
    // The listener hears changes only, not the loading state present when it subscribes. That
    // leaves three entries: data 10, refreshing with 10, data 20.
    const auto subscription = container.listen(total, [&](const AsyncValue<int>& next) { seen.push_back(next); });
    builds.finish(0, 10);

    container.invalidate(total);
    // With a listener attached, invalidating starts the second build without a further read.
    ASSERT_EQ(builds.started(), 2);
    const AsyncValue<int> reloading = container.read(total);
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_TRUE(reloading.isRefreshing());
    EXPECT_EQ(reloading.value(), 10);

    builds.finish(1, 20);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0], AsyncValue<int>::data(10));
    EXPECT_TRUE(seen[1].isRefreshing());
    EXPECT_EQ(seen[2], AsyncValue<int>::data(20));
}

TEST(FutureProviderTest, ASupersededBuildDoesNotOverwriteTheNewerState) {
    GatedBuilds builds;
    const auto total = FutureProvider<int>("total", [&](Ref&) { return builds.next(); });
    ProviderContainer container;
    std::vector<int> values;
    const auto subscription = container.listen(total, [&](const AsyncValue<int>& next) {
        // A refreshing state has a value too, so the loading check is needed to collect settled
        // values only.
        if (next.hasValue() && !next.isLoading()) values.push_back(next.value());
    });
    container.invalidate(total);  // the first build is still running
    ASSERT_EQ(builds.started(), 2);

    // The builds finish in reverse order. The newer one sets 2, and the result 1 of the older one
    // must then be dropped without notifying the listener.
    builds.finish(1, 2);
    builds.finish(0, 1);
    EXPECT_EQ(container.read(total).value(), 2);
    EXPECT_EQ(values, std::vector<int>{2});
}

TEST(FutureProviderTest, AnErrorIsCapturedAsTheStateAndNotRetried) {
    int builds = 0;
    const auto failing = FutureProvider<int>("failing", [&](Ref&) -> QCoro::Task<int> {
        ++builds;
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("server down");
    });
    ProviderContainer container;
    const auto subscription = container.listen(failing, [](const AsyncValue<int>&) {});
    ASSERT_TRUE(test::spinUntil([&] { return container.read(failing).hasError(); }));

    const AsyncValue<int> state = container.read(failing);
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.hasValue());
    EXPECT_EQ(state.errorMessage(), "server down");
    EXPECT_THROW(state.value(), std::runtime_error);
    // Awaiting a provider that has already failed rethrows the stored error. It does not start
    // another build, as the count below confirms.
    EXPECT_TRUE(test::isError<std::runtime_error>(test::awaitError(container.future(failing))));
    // Runs the event loop long enough for an automatic retry to show up in the count.
    test::spin(50);
    EXPECT_EQ(builds, 1);

    container.invalidate(failing);
    // The counter is raised before the build's first suspension, so the new build is visible
    // straight after invalidating.
    EXPECT_EQ(builds, 2);
}

TEST(FutureProviderTest, WatchFutureAwaitsTheValueAndRebuildsOnlyOnANewBuild) {
    GatedBuilds sourceBuilds;
    const auto count = NotifierProvider<IntSource>("count");
    // This is a plain function that returns a task, so the dependency on count is registered
    // before the gated build begins.
    const auto source = FutureProvider<int>("source", [&](Ref& ref) {
        ref.watch(count);
        return sourceBuilds.next();
    });
    int derivedBuilds = 0;
    const auto derived = FutureProvider<int>("derived", [&](Ref& ref) -> QCoro::Task<int> {
        ++derivedBuilds;
        // The result is the plain int, delivered once the source has settled. The dependency is on
        // the source's build, not on each of its states.
        const int value = co_await ref.watchFuture(source);
        co_return value * 100;
    });
    ProviderContainer container;
    const auto subscription = container.listen(derived, [](const AsyncValue<int>&) {});
    sourceBuilds.finish(0, 1);
    // Opening the gate completes the source and then the derived build in the same call, so no
    // event loop has to run.
    EXPECT_EQ(container.read(derived).value(), 100);
    EXPECT_EQ(derivedBuilds, 1);  // the source's loading -> data step did not rebuild it

    container.read(count.notifier())->set(1);  // the source starts a new build
    // The derived build restarts as soon as the source does and then waits for it. The source's
    // arrival at 2 completes that same build, so the count stays at 2.
    EXPECT_EQ(derivedBuilds, 2);
    sourceBuilds.finish(1, 2);
    EXPECT_EQ(container.read(derived).value(), 200);
    EXPECT_EQ(derivedBuilds, 2);
}

TEST(FutureProviderTest, AnOverrideValueIsDataAtOnce) {
    const auto remote = FutureProvider<QString>("remote", [](Ref&) -> QCoro::Task<QString> {
        // The long sleep ensures that data seen at once can come only from the override.
        co_await QCoro::sleepFor(1h);
        co_return QString();
    });
    ProviderContainer container({remote.overrideWithValue(QStringLiteral("cached"))});
    std::vector<AsyncValue<QString>> seen;
    // The last argument makes listen report the current state immediately, which accounts for the
    // single entry.
    const auto subscription = container.listen(
        remote, [&](const AsyncValue<QString>& next) { seen.push_back(next); }, true);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0], AsyncValue<QString>::data(QStringLiteral("cached")));
}

TEST(FutureProviderTest, AFamilyMemberLoadsForItsOwnArgument) {
    // n is a reference that is read after the sleep, so the argument must stay alive as long as
    // the build runs.
    const auto square = FutureProvider<int>::family<int>("square", [](Ref&, const int& n) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        co_return n* n;
    });
    ProviderContainer container;
    EXPECT_EQ(test::await(container.future(square(3))), 9);
    EXPECT_EQ(test::await(container.future(square(4))), 16);
}

TEST(FutureProviderTest, ABuildFinishingAfterDisposalTouchesNothing) {
    // Declared outside the container's scope so that it can still resume the build after the
    // container is gone.
    test::Gate<int> gate;
    const auto count = NotifierProvider<IntSource>("count");
    bool reachedEnd = false;
    bool refExpired = false;
    const auto late = FutureProvider<int>("late", [&](Ref& ref) -> QCoro::Task<int> {
        const int value = co_await gate.wait();
        try {
            // After disposal the ref refuses to be used and throws. Catching that here lets the
            // build run on to its end.
            ref.watch(count);
        } catch (const ProviderStateError&) {
            refExpired = true;
        }
        reachedEnd = true;
        co_return value;
    });
    std::vector<AsyncValue<int>> seen;
    bool awaitFailed = false;
    {
        ProviderContainer container;
        const auto subscription = container.listen(late, [&](const AsyncValue<int>& next) { seen.push_back(next); });
        // The captures live in the lambda object and not in the coroutine, so the lambda needs a
        // name and must outlive the suspended task.
        const auto awaitLate = [&]() -> QCoro::Task<void> {
            try {
                co_await container.future(late);
            } catch (const ProviderStateError&) {
                awaitFailed = true;
            }
        };
        auto waiting = awaitLate();
        // Disposal ends the pending wait with an error before it returns, so awaitFailed can be
        // checked directly.
        container.dispose();
        EXPECT_TRUE(awaitFailed);
    }
    // Resumes the abandoned build. It runs to its end, but its value reaches no listener.
    gate.open(5);
    EXPECT_TRUE(reachedEnd);
    EXPECT_TRUE(refExpired);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace tarvesk
