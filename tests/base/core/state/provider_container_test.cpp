/*
 * Exercises the provider graph by declaring providers from small lambdas, using them through a
 * ProviderContainer and counting how often the lambdas run. Values live in the container, not in
 * the provider object, so one provider gives separate results in two containers. A change starts
 * at a notifier, passes through the providers that watched it and ends in the listen callbacks. A
 * listened provider rebuilds at once, while an unlistened one waits for its next read, which is
 * why many tests hold a subscription. Counters written by provider lambdas are declared before the
 * container, because the lambdas keep references to them.
 */
#include "base/core/state/provider.h"

#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvesk {
namespace {

// A value a test sets by hand.
template <typename T>
class Source : public Notifier<T> {
public:
    // The first state is the value-initialized T: 0 for int, false for bool and {0, 0} for Range.
    // The expected first values in the tests rest on this.
    T build(Ref&) { return T{}; }
    // Forwards to setState so that a test can push a state from outside; the tests reach it
    // through the provider's notifier().
    void set(T value) { this->setState(std::move(value)); }
};

using SourceOfInt = Source<int>;
using BoolSource = Source<bool>;

// A family argument and a state with two parts. The defaulted comparison checks both fields, so
// Range{2, 9} equals another Range{2, 9} but not Range{0, 1}.
struct Range {
    int from = 0;
    int to = 0;
    bool operator==(const Range&) const = default;  // no hash: found by operator== alone
};

TEST(ProviderContainerTest, BuildsOncePerContainerAndCaches) {
    // Captured by reference, so the factory counts its own runs; a cached read leaves the number
    // alone.
    int builds = 0;
    const auto answer = Provider<int>("answer", [&](Ref&) {
        ++builds;
        return 42;
    });

    ProviderContainer first;
    EXPECT_EQ(first.read(answer), 42);
    EXPECT_EQ(first.read(answer), 42);
    EXPECT_EQ(builds, 1);

    // The same provider in a second container builds again, because the first container's cached
    // 42 is not shared. The total over both containers is therefore 2.
    ProviderContainer second;
    EXPECT_EQ(second.read(answer), 42);
    EXPECT_EQ(builds, 2);
}

TEST(ProviderContainerTest, OverridesReplaceAValueOrTheFactory) {
    int originalBuilds = 0;
    const auto base = Provider<int>("base", [](Ref&) { return 3; });
    const auto database = Provider<QString>("database", [&](Ref&) {
        ++originalBuilds;
        return QStringLiteral("real");
    });
    // Depends on database through watch, so an override of database shows up here without shown
    // itself being overridden.
    const auto shown = Provider<QString>("shown", [&](Ref& ref) { return ref.watch(database) + "!"; });

    // A value override skips the factory altogether: shown reads "fake" and adds the exclamation
    // mark.
    ProviderContainer byValue({database.overrideWithValue(QStringLiteral("fake"))});
    EXPECT_EQ(byValue.read(shown), "fake!");

    // A replacement factory gets a Ref of its own and may watch other providers. Here base gives
    // 3, times 10 is 30, so shown becomes "30!".
    ProviderContainer byFactory(
        {database.overrideWith([&](Ref& ref) { return QString::number(ref.watch(base) * 10); })});
    EXPECT_EQ(byFactory.read(shown), "30!");

    // Must be checked before the plain container reads shown, since that read runs the original
    // factory and raises the count to 1.
    EXPECT_EQ(originalBuilds, 0);
    ProviderContainer plain;
    EXPECT_EQ(plain.read(shown), "real!");
}

TEST(ProviderContainerTest, FamilyOverrideCoversEveryMemberAndAMemberOverrideWinsOverIt) {
    // The family makes one provider for each argument; the argument reaches the factory as its
    // second parameter.
    const auto length = Provider<int>::family<QString>(
        "length", [](Ref&, const QString& text) { return static_cast<int>(text.size()); });
    const auto negated = [](Ref&, const QString& text) { return -static_cast<int>(text.size()); };
    // The first entry covers the whole family, the second a single member. For "pinned" the family
    // override alone would give -6, so reading 100 shows that the member's own override took
    // precedence.
    ProviderContainer container(
        {length.overrideWith(negated), length(QStringLiteral("pinned")).overrideWithValue(100)});
    EXPECT_EQ(container.read(length(QStringLiteral("abc"))), -3);
    EXPECT_EQ(container.read(length(QStringLiteral("pinned"))), 100);
}

TEST(ProviderContainerTest, WatchRebuildsTheDependentAndListenersSeeTheNewValueAtOnce) {
    const auto count = NotifierProvider<SourceOfInt>("count");
    int doubledBuilds = 0;
    // Runs once for listen, when count is 0, and once more after the change to 4.
    const auto doubled = Provider<int>("doubled", [&](Ref& ref) {
        ++doubledBuilds;
        return ref.watch(count) * 2;
    });
    ProviderContainer container;
    std::vector<int> seen;
    // The callback is not called for the first value, because listen was not asked to fire
    // immediately; seen therefore starts empty rather than with 0.
    const auto subscription = container.listen(doubled, [&](const int& next) { seen.push_back(next); });

    container.read(count.notifier())->set(4);
    // Checked with no wait and no read in between, so the rebuild and the callback must both have
    // happened inside set(4), giving 4 * 2 = 8.
    EXPECT_EQ(seen, std::vector<int>{8});
    EXPECT_EQ(container.read(doubled), 8);
    // The read just before was served from the cache; a third build would mean that the value was
    // computed again for it.
    EXPECT_EQ(doubledBuilds, 2);
}

TEST(ProviderContainerTest, ReadDoesNotMakeADependency) {
    const auto count = NotifierProvider<SourceOfInt>("count");
    int builds = 0;
    const auto snapshot = Provider<int>("snapshot", [&](Ref& ref) {
        ++builds;
        // Takes the current value without registering a dependency; with watch in its place, the
        // set below would trigger a second build.
        return ref.read(count);
    });
    ProviderContainer container;
    // Listening makes the check strict: a listened provider rebuilds eagerly, so an unwanted
    // dependency would show up in builds straight away.
    const auto subscription = container.listen(snapshot, [](const int&) {});
    container.read(count.notifier())->set(5);
    // Still the value taken at the first build, although count is now 5.
    EXPECT_EQ(container.read(snapshot), 0);
    EXPECT_EQ(builds, 1);
}

TEST(ProviderContainerTest, ListenFiresImmediatelyOnRequestAndGivesThePreviousValue) {
    const auto count = NotifierProvider<SourceOfInt>("count");
    ProviderContainer container;
    std::vector<std::pair<std::optional<int>, int>> immediate;
    std::vector<std::pair<std::optional<int>, int>> later;
    // Makes a two-argument listener that appends each call to the given vector. The vector is held
    // by reference, so it must outlive the subscription that uses it.
    const auto record = [](auto& calls) {
        return [&calls](const std::optional<int>& previous, const int& next) { calls.emplace_back(previous, next); };
    };
    // The last argument asks for a call during listen itself. There is no earlier value at that
    // point, so previous is nullopt and next is 0.
    auto first = container.listen(count, record(immediate), true);
    auto second = container.listen(count, record(later));

    using Calls = std::vector<std::pair<std::optional<int>, int>>;
    EXPECT_EQ(immediate, (Calls{{std::nullopt, 0}}));
    EXPECT_TRUE(later.empty());

    container.read(count.notifier())->set(1);
    // The later listener missed the initial value but still gets it as previous, because the
    // container knows the value before the change.
    EXPECT_EQ(later, (Calls{{0, 1}}));

    // Closing ends this one listener. The first stays active and receives the step from 1 to 2,
    // while later keeps its single entry.
    second.close();
    EXPECT_FALSE(second.isActive());
    container.read(count.notifier())->set(2);
    EXPECT_EQ(later.size(), 1U);
    EXPECT_EQ(immediate.back(), (std::pair<std::optional<int>, int>{1, 2}));
}

TEST(ProviderContainerTest, AnUnchangedValueNotifiesNobody) {
    const auto count = NotifierProvider<SourceOfInt>("count");
    // Acts as a filter between count and label: count may change while this result stays equal,
    // and then label has no reason to rebuild.
    const auto isEven = Provider<bool>("isEven", [&](Ref& ref) { return ref.watch(count) % 2 == 0; });
    int labelBuilds = 0;
    const auto label = Provider<QString>("label", [&](Ref& ref) {
        ++labelBuilds;
        return ref.watch(isEven) ? QStringLiteral("even") : QStringLiteral("odd");
    });
    ProviderContainer container;
    int calls = 0;
    const auto subscription = container.listen(label, [&](const QString&) { ++calls; });

    // Moves count from 0 to 2. Both are even, so isEven is computed again but stays true, and the
    // change stops there.
    container.read(count.notifier())->set(2);
    EXPECT_EQ(labelBuilds, 1);
    EXPECT_EQ(calls, 0);
    // Now isEven turns false, so label rebuilds to "odd" and its listener gets its first call.
    container.read(count.notifier())->set(3);
    EXPECT_EQ(container.read(label), "odd");
    EXPECT_EQ(calls, 1);
}

TEST(ProviderContainerTest, AConditionalDependencyNoLongerWatchedIsDropped) {
    const auto useLeft = NotifierProvider<BoolSource>("useLeft");
    const auto left = NotifierProvider<SourceOfInt>("left");
    const auto right = NotifierProvider<SourceOfInt>("right");
    int builds = 0;
    const auto chosen = Provider<int>("chosen", [&](Ref& ref) {
        ++builds;
        // Only one branch runs in a build, so the set of dependencies is useLeft plus either left
        // or right, and it is collected anew each time.
        return ref.watch(useLeft) ? ref.watch(left) : ref.watch(right);
    });
    ProviderContainer container;
    const auto subscription = container.listen(chosen, [](const int&) {});
    EXPECT_EQ(builds, 1);  // useLeft is false: watches right

    container.read(right.notifier())->set(1);
    EXPECT_EQ(builds, 2);
    // The third build takes the left branch. Its dependencies replace those of the build before,
    // which had watched right.
    container.read(useLeft.notifier())->set(true);
    EXPECT_EQ(builds, 3);

    container.read(right.notifier())->set(2);  // no longer watched
    EXPECT_EQ(builds, 3);
    // Left became a dependency in the third build, so this change causes the fourth.
    container.read(left.notifier())->set(7);
    EXPECT_EQ(builds, 4);
    EXPECT_EQ(container.read(chosen), 7);
}

TEST(ProviderContainerTest, ADiamondRebuildsItsBottomOncePerChange) {
    const auto top = NotifierProvider<SourceOfInt>("top");
    const auto plusOne = Provider<int>("plusOne", [&](Ref& ref) { return ref.watch(top) + 1; });
    const auto twice = Provider<int>("twice", [&](Ref& ref) { return ref.watch(top) * 2; });
    int bottomBuilds = 0;
    // Reaches top along two paths. Rebuilding after each path separately would run this twice and
    // could mix a new plusOne with an old twice.
    const auto bottom = Provider<int>("bottom", [&](Ref& ref) {
        ++bottomBuilds;
        return ref.watch(plusOne) + ref.watch(twice);
    });

    {  // listened: rebuilt eagerly
        ProviderContainer container;
        std::vector<int> seen;
        const auto subscription = container.listen(bottom, [&](const int& next) { seen.push_back(next); });
        container.read(top.notifier())->set(5);
        EXPECT_EQ(bottomBuilds, 2);
        // For top = 5 the sum is 6 + 10 = 16. A single entry shows that no half-updated sum, such
        // as 6 + 0, reached the listener.
        EXPECT_EQ(seen, std::vector<int>{16});
    }
    // The providers are reused with a new container, which builds them from scratch, so the shared
    // counter has to start again from zero.
    bottomBuilds = 0;
    {  // not listened: rebuilt on the next read
        ProviderContainer container;
        EXPECT_EQ(container.read(bottom), 1);
        container.read(top.notifier())->set(5);
        // The set only marks the value as out of date; without a listener no build runs until the
        // read below.
        EXPECT_EQ(bottomBuilds, 1);
        EXPECT_EQ(container.read(bottom), 16);
        EXPECT_EQ(bottomBuilds, 2);
    }
}

TEST(ProviderContainerTest, FamilyMembersAreKeyedByValueAndInvalidatedAlone) {
    QHash<QString, int> builds;
    const auto greeting = Provider<QString>::family<QString>("greeting", [&](Ref&, const QString& name) {
        // QHash inserts 0 for a new name before the increment, so each argument gets its own
        // count.
        ++builds[name];
        return "hello " + name;
    });
    int rangeBuilds = 0;
    // Range offers equality but no hash, so this family works only if members can be found by
    // comparing arguments.
    const auto width = Provider<int>::family<Range>("width", [&](Ref&, const Range& range) {
        ++rangeBuilds;
        return range.to - range.from;
    });
    ProviderContainer container;

    EXPECT_EQ(container.read(greeting(QStringLiteral("ali"))), "hello ali");
    EXPECT_EQ(container.read(greeting(QString::fromUtf8("al") + "i")), "hello ali");  // another, equal argument
    EXPECT_EQ(container.read(greeting(QStringLiteral("mona"))), "hello mona");
    EXPECT_EQ(builds.value("ali"), 1);

    // Nothing listens to this member, so its rebuild waits for the read on the next line. Reading
    // "mona" too shows that its cached value survived.
    container.invalidate(greeting(QStringLiteral("ali")));
    container.read(greeting(QStringLiteral("ali")));
    container.read(greeting(QStringLiteral("mona")));
    EXPECT_EQ(builds.value("ali"), 2);
    EXPECT_EQ(builds.value("mona"), 1);

    EXPECT_EQ(container.read(width(Range{2, 9})), 7);
    EXPECT_EQ(container.read(width(Range{2, 9})), 7);
    EXPECT_EQ(container.read(width(Range{0, 1})), 1);
    // Three reads but two distinct ranges: the second Range{2, 9} is a separate object that finds
    // the member built for the first.
    EXPECT_EQ(rangeBuilds, 2);
}

// Invalidates a whole family from inside a notifier, the way a write reloads every open week.
class FamilyRefresher : public Notifier<int> {
public:
    // Keeps its own family object, so refreshAll can name the family without reaching into the
    // test's local variables.
    explicit FamilyRefresher(ProviderFamily<Provider<QString>, QString> family)
        : family_(std::move(family)) {}
    int build(Ref&) { return 0; }
    // Uses the notifier's ref() outside build, so the family can be invalidated later, in answer
    // to a call rather than while a state is being built.
    void refreshAll() { ref().invalidate(family_); }

private:
    ProviderFamily<Provider<QString>, QString> family_;
};

TEST(ProviderContainerTest, InvalidatingAFamilyRebuildsEveryMemberAndNothingElse) {
    QHash<QString, int> builds;
    const auto greeting = Provider<QString>::family<QString>("greeting", [&](Ref&, const QString& name) {
        ++builds[name];
        return "hello " + name;
    });
    const auto other = Provider<QString>::family<QString>("other", [&](Ref&, const QString& name) {
        ++builds["other " + name];
        return name;
    });
    int shownBuilds = 0;
    const auto shown = Provider<QString>("shown", [&](Ref& ref) {
        ++shownBuilds;
        return ref.watch(greeting(QStringLiteral("mona"))) + ref.watch(other(QStringLiteral("ali")));
    });
    // FamilyRefresher has no default constructor, so the provider is given a factory that passes
    // the family in.
    const auto refresher =
        NotifierProvider<FamilyRefresher>("refresher", [&] { return std::make_shared<FamilyRefresher>(greeting); });
    ProviderContainer container;
    container.invalidate(greeting);  // no member yet: nothing to do
    container.read(greeting(QStringLiteral("ali")));
    std::vector<QString> heard;
    // Builds shown, and through it greeting "mona" and other "ali". Greeting "ali" was read but
    // has no listener, so the container now holds one member of each kind.
    const auto subscription = container.listen(shown, [&](const QString& next) { heard.push_back(next); });

    container.invalidate(greeting);
    // The listened chain rebuilt at once; the other member on its next read; the other family not at all.
    EXPECT_EQ(builds.value("mona"), 2);
    EXPECT_EQ(shownBuilds, 1);  // same value: the dependent was checked, not rebuilt
    EXPECT_TRUE(heard.empty());
    container.read(greeting(QStringLiteral("ali")));
    EXPECT_EQ(builds.value("ali"), 2);
    EXPECT_EQ(builds.value("other ali"), 1);

    // Does from inside a notifier what the direct invalidate did above: "mona" is rebuilt at once
    // through the listened chain, "ali" on the read that follows.
    container.read(refresher.notifier())->refreshAll();
    container.read(greeting(QStringLiteral("ali")));
    EXPECT_EQ(builds.value("mona"), 3);
    EXPECT_EQ(builds.value("ali"), 3);
    EXPECT_EQ(builds.value("other ali"), 1);
}

TEST(ProviderContainerTest, ASelectionNotifiesOnlyWhenTheSelectedPartChanges) {
    const auto range = NotifierProvider<Source<Range>>("range");
    int fromBuilds = 0;
    const auto fromLabel = Provider<QString>("fromLabel", [&](Ref& ref) {
        ++fromBuilds;
        // Watches one field of the state instead of the whole, so a change to the other field
        // should not rebuild this label.
        return QString::number(ref.watch(select(range, &Range::from)));
    });
    ProviderContainer container;
    std::vector<int> froms;
    std::vector<bool> empties;
    const auto fromSubscription = container.listen(select(range, &Range::from), [&](int v) { froms.push_back(v); });
    // A selector may also be a lambda that computes something. The first state {0, 0} selects
    // true, which is not reported because listening starts silently.
    const auto emptySubscription = container.listen(select(range, [](const Range& r) { return r.from == r.to; }),
                                                    [&](bool v) { empties.push_back(v); });
    EXPECT_EQ(container.read(fromLabel), "0");

    container.read(range.notifier())->set(Range{0, 5});  // only `to` moved
    EXPECT_EQ(container.read(fromLabel), "0");
    EXPECT_EQ(fromBuilds, 1);
    EXPECT_TRUE(froms.empty());
    // {0, 5} turns the computed selection from true to false, while from stays 0 and its listener
    // hears nothing.
    EXPECT_EQ(empties, std::vector<bool>{false});

    container.read(range.notifier())->set(Range{3, 5});
    EXPECT_EQ(container.read(fromLabel), "3");
    EXPECT_EQ(fromBuilds, 2);
    EXPECT_EQ(froms, std::vector<int>{3});
    EXPECT_EQ(empties, std::vector<bool>{false});  // still not empty: not told again

    // Two members of one type are two selections; the same selector twice is one.
    EXPECT_EQ(container.read(select(range, &Range::to)), 5);
    // A selection is created afresh by each select call, so it must be recognized by its key;
    // equal source and selector must give equal keys.
    EXPECT_EQ(select(range, &Range::from).key(), select(range, &Range::from).key());
    // Both selectors have the same type, int Range::*, so the key must also tell apart the values
    // of the member pointers.
    EXPECT_FALSE(select(range, &Range::from).key() == select(range, &Range::to).key());
}

TEST(ProviderContainerTest, ASelectionFollowsAnOverriddenSourceAndAFamilyMember) {
    const auto source = Provider<Range>("source", [](Ref&) { return Range{1, 2}; });
    const auto counted = Provider<int>::family<int>("counted", [](Ref&, const int& n) { return n; });
    ProviderContainer container({source.overrideWithValue(Range{7, 9})});

    // The selection reads its source through the container, so it sees the override's 9 and not
    // the factory's 2.
    EXPECT_EQ(container.read(select(source, &Range::to)), 9);
    // The family argument is part of the source: member 4 gives 8 and member 5 gives 10, each
    // through its own selection.
    EXPECT_EQ(container.read(select(counted(4), [](const int& n) { return n * 2; })), 8);
    EXPECT_EQ(container.read(select(counted(5), [](const int& n) { return n * 2; })), 10);
}

TEST(ProviderContainerTest, ASyncBuildErrorIsRethrownOnReadAndNotRetried) {
    int builds = 0;
    // The return type has to be written out, because a lambda that only throws would otherwise
    // deduce void.
    const auto broken = Provider<int>("broken", [&](Ref&) -> int {
        ++builds;
        throw std::runtime_error("no config");
    });
    const auto dependent = Provider<int>("dependent", [&](Ref& ref) { return ref.watch(broken) + 1; });
    ProviderContainer container;

    EXPECT_THROW(container.read(broken), std::runtime_error);
    // Watching a failed provider throws inside the dependent's factory, so the original exception
    // type reaches the reader of dependent.
    EXPECT_THROW(container.read(dependent), std::runtime_error);
    EXPECT_THROW(container.read(broken), std::runtime_error);
    // The failure is cached like a value. The wait leaves room for a delayed retry, which would
    // raise builds above 1.
    test::spin(30);
    EXPECT_EQ(builds, 1);

    // Clears the stored failure. Reading dependent has to run broken again, so the count grows
    // although broken is not read directly.
    container.invalidate(broken);
    EXPECT_THROW(container.read(dependent), std::runtime_error);
    EXPECT_EQ(builds, 2);
}

TEST(ProviderContainerTest, InvalidateRunsOnDisposeThenRebuildsAListenedProviderAtOnce) {
    QStringList log;
    int builds = 0;
    const auto resource = Provider<int>("resource", [&](Ref& ref) {
        const int number = ++builds;
        log << QStringLiteral("build %1").arg(number);
        // The number is copied into the callback, since builds has moved on by the time a later
        // build disposes this one; log is shared by reference.
        ref.onDispose([&log, number] { log << QStringLiteral("dispose %1").arg(number); });
        return number;
    });
    ProviderContainer container;
    const auto subscription = container.listen(resource, [](const int&) {});
    container.invalidate(resource);
    // The old build is torn down before the new one starts, so two builds never hold the resource
    // together. Build 2 is still alive here, hence no "dispose 2" yet.
    EXPECT_EQ(log, (QStringList{"build 1", "dispose 1", "build 2"}));
}

TEST(ProviderContainerTest, DisposingDisposesDependentsFirstAndEndsEverySubscription) {
    QStringList order;
    // Registers a callback that appends the provider's name, so order ends up listing the
    // disposals in sequence.
    const auto track = [&order](Ref& ref, const QString& name) { ref.onDispose([&order, name] { order << name; }); };
    const auto count = NotifierProvider<SourceOfInt>("count");
    const auto a = Provider<int>("a", [&](Ref& ref) {
        track(ref, "a");
        return ref.watch(count);
    });
    const auto b = Provider<int>("b", [&](Ref& ref) {
        track(ref, "b");
        return ref.watch(a) + 1;
    });
    const auto c = Provider<int>("c", [&](Ref& ref) {
        track(ref, "c");
        return ref.watch(b) + 1;
    });
    // Has no link to the chain, so the test expects it to be disposed but makes no claim about its
    // place in the order.
    const auto lone = Provider<int>("lone", [&](Ref& ref) {
        track(ref, "lone");
        return 0;
    });

    ProviderContainer container;
    container.read(a);  // created first, so creation order alone would dispose it first
    container.read(lone);
    int calls = 0;
    auto subscription = container.listen(c, [&](const int&) { ++calls; });
    // Fetched before disposal, because reading from a disposed container throws.
    const auto counter = container.read(count.notifier());

    container.dispose();
    EXPECT_TRUE(container.isDisposed());
    EXPECT_EQ(order.size(), 4);
    // The chain is c on b on a. A dependent goes before what it watches, so its dispose callback
    // can still count on its dependencies.
    EXPECT_LT(order.indexOf("c"), order.indexOf("b"));
    EXPECT_LT(order.indexOf("b"), order.indexOf("a"));
    EXPECT_FALSE(subscription.isActive());

    counter->set(3);  // a notifier that outlived its container changes nothing
    EXPECT_EQ(calls, 0);
    // Read, listen and invalidate all refuse a disposed container with the same error type.
    EXPECT_THROW(container.read(a), ProviderStateError);
    EXPECT_THROW((void)container.listen(a, [](const int&) {}), ProviderStateError);
    EXPECT_THROW(container.invalidate(a), ProviderStateError);
    subscription.close();  // harmless after disposal
}

TEST(ProviderContainerTest, ACircularDependencyIsReported) {
    // Optionals let each factory refer to a provider that does not exist yet. The factories
    // dereference them only when run, and by then both have been emplaced.
    struct Cycle {
        std::optional<Provider<int>> a;
        std::optional<Provider<int>> b;
    } cycle;
    cycle.a.emplace("a", [&cycle](Ref& ref) { return ref.watch(*cycle.b); });
    cycle.b.emplace("b", [&cycle](Ref& ref) { return ref.watch(*cycle.a); });
    ProviderContainer container;
    // Reading a runs b, which watches a while a is still building; that must end in an error
    // instead of endless recursion.
    EXPECT_THROW(container.read(*cycle.a), ProviderStateError);
}

TEST(ProviderContainerTest, OnlyAutoDisposeProvidersGoWhenNothingUsesThem) {
    int keptDisposals = 0;
    int autoDisposals = 0;
    int autoBuilds = 0;
    const auto kept = Provider<int>("kept", [&](Ref& ref) {
        ref.onDispose([&] { ++keptDisposals; });
        return 1;
    });
    const auto transient = Provider<int>("transient", [&](Ref& ref) {
                               ++autoBuilds;
                               ref.onDispose([&] { ++autoDisposals; });
                               return 2;
                           }).autoDispose();

    ProviderContainer container;
    {
        // Both subscriptions end with this block, which leaves the two providers without a
        // listener at the same moment.
        const auto keptSubscription = container.listen(kept, [](const int&) {});
        const auto autoSubscription = container.listen(transient, [](const int&) {});
        test::spin(10);
        EXPECT_EQ(autoDisposals, 0);  // listened
    }
    test::spin(10);
    // After the same wait, the ordinary provider keeps its value and only the one marked
    // autoDispose is gone.
    EXPECT_EQ(keptDisposals, 0);
    EXPECT_EQ(autoDisposals, 1);

    EXPECT_EQ(container.read(transient), 2);  // a fresh value; read alone does not keep it
    EXPECT_EQ(autoBuilds, 2);
    test::spin(10);
    EXPECT_EQ(autoDisposals, 2);
}

TEST(ProviderContainerTest, AnAutoDisposeDependencyGoesWhenItsLastWatcherStopsWatchingIt) {
    bool disposed = false;
    const auto detail = Provider<int>("detail", [&](Ref& ref) {
                            ref.onDispose([&] { disposed = true; });
                            return 5;
                        }).autoDispose();
    const auto showDetail = NotifierProvider<BoolSource>("showDetail");
    // The only user of detail, and only while showDetail is true; no listener is attached to
    // detail directly.
    const auto page = Provider<int>("page", [&](Ref& ref) { return ref.watch(showDetail) ? ref.watch(detail) : 0; });

    ProviderContainer container;
    const auto subscription = container.listen(page, [](const int&) {});
    container.read(showDetail.notifier())->set(true);
    EXPECT_EQ(container.read(page), 5);
    test::spin(10);
    EXPECT_FALSE(disposed);  // watched by page

    // Page rebuilds without watching detail. Page itself is still listened to, so it is the lost
    // dependency that lets detail go.
    container.read(showDetail.notifier())->set(false);
    test::spin(10);
    EXPECT_TRUE(disposed);
}

TEST(ProviderContainerTest, KeepAliveHoldsAnAutoDisposeProvider) {
    int disposals = 0;
    const auto cached = Provider<int>("cached", [&](Ref& ref) {
                            // Called during the build, it holds the value even though the test
                            // only reads it and never listens.
                            ref.keepAlive();
                            ref.onDispose([&] { ++disposals; });
                            return 1;
                        }).autoDispose();
    ProviderContainer container;
    container.read(cached);
    test::spin(10);
    EXPECT_EQ(disposals, 0);
    // Keeping alive guards against disposal for lack of use, not against the end of the container,
    // which still runs the callback once.
    container.dispose();
    EXPECT_EQ(disposals, 1);
}

}  // namespace
}  // namespace tarvesk
