/*
 * Checks that a ProviderScope ties provider callbacks to the lifetime of a QObject. A scope takes
 * a container and an owner, calls back at once on watch and then on changes, and stops when it is
 * destroyed. The tests cover a scope deleted by its owner, scopes held as a member or local, and a
 * scope that outlives its container.
 */
#include "base/core/state/provider.h"

#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

class ScopedIntSource : public Notifier<int> {
public:
    int build(Ref&) { return 0; }
    void set(int value) { setState(value); }
};

// Shared by the tests in this file, yet each starts at 0 because the state lives in each test's
// own container.
const auto countProvider = NotifierProvider<ScopedIntSource>("count");

// A screen that shows a provider through a scope it holds as a member.
class Screen : public QObject {
public:
    Screen(ProviderContainer& container, std::vector<int>& shown)
        : scope_(container, this) {
        scope_.watch(countProvider, [&shown](const int& value) { shown.push_back(value); });
    }

private:
    // It also has the screen as its QObject parent. Members are destroyed before the QObject base
    // deletes its children, so the scope has left the child list by then and is not deleted twice.
    ProviderScope scope_;
};

TEST(ProviderScopeTest, RunsTheCallbackNowAndOnEveryChangeUntilItsOwnerDies) {
    ProviderContainer container;
    std::vector<int> shown;
    auto owner = std::make_unique<QObject>();
    // Not deleted by hand: the owner passed as parent deletes it.
    auto* scope = new ProviderScope(container, owner.get());
    scope->watch(countProvider, [&shown](const int& value) { shown.push_back(value); });
    EXPECT_EQ(shown, std::vector<int>{0});

    container.read(countProvider.notifier())->set(1);
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));

    QPointer<ProviderScope> watched(scope);
    owner.reset();
    EXPECT_TRUE(watched.isNull());
    container.read(countProvider.notifier())->set(2);
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
}

TEST(ProviderScopeTest, AScopeHeldAsAMemberEndsWithItsScreenAndReleasesAutoDisposeValues) {
    bool disposed = false;
    const auto detail = Provider<int>("detail", [&](Ref& ref) {
                            ref.onDispose([&] { disposed = true; });
                            return ref.watch(countProvider) * 2;
                        }).autoDispose();
    ProviderContainer container;
    std::vector<int> shown;
    std::vector<int> details;
    {
        Screen screen(container, shown);
        // Declared after screen, so it is destroyed first and its parent is still alive.
        ProviderScope scope(container, &screen);
        scope.watch(detail, [&details](const int& value) { details.push_back(value); });
        test::spin(10);
        EXPECT_FALSE(disposed);
        container.read(countProvider.notifier())->set(4);
    }
    container.read(countProvider.notifier())->set(5);
    EXPECT_EQ(shown, (std::vector<int>{0, 4}));
    // Detail doubles count: 0 gives 0 and 4 gives 8. The later 5 would add 10 if the scope were
    // still listening.
    EXPECT_EQ(details, (std::vector<int>{0, 8}));
    disposed = false;  // the rebuild on 4 disposed the first value; now the provider itself must go
    test::spin(10);
    EXPECT_TRUE(disposed);
}

TEST(ProviderScopeTest, OutlivingItsContainerIsHarmless) {
    std::vector<int> shown;
    QObject owner;
    auto container = std::make_unique<ProviderContainer>();
    auto* scope = new ProviderScope(*container, &owner);
    scope->watch(countProvider, [&shown](const int& value) { shown.push_back(value); });
    container.reset();
    // The scope object still exists through its owner, so using it must report the lost container
    // by throwing.
    EXPECT_THROW(scope->watch(countProvider, [](const int&) {}), ProviderStateError);
    EXPECT_THROW(scope->container(), ProviderStateError);
}

}  // namespace
}  // namespace tarvesk
