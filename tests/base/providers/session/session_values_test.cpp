/*
 * Checks what the session values say inside and outside a session, and the rule for seeing prices.
 * A fresh container serves the defaults; the other tests put in a session and an access set as
 * overrides and read the price answer back, which shows both the result and whether the access set
 * was asked for.
 */
#include "base/providers/session/session_values.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvesk {
namespace {

TEST(SessionValues, OutsideASessionEveryValueHasItsDefault) {
    ProviderContainer container;
    EXPECT_FALSE(container.read(appSessionProvider).has_value());
    EXPECT_FALSE(container.read(sessionControlsProvider).has_value());
    EXPECT_EQ(container.read(activeSyncProvider), nullptr);
    const QSet<QString> access = container.read(accessProvider);
    EXPECT_EQ(access, (QSet<QString>{"core", "dashboard", "trucks", "operations", "export", "review", "manage"}));
    EXPECT_FALSE(access.contains("module_finance"));
    // Even with a non-empty access set, no session means no prices.
    EXPECT_FALSE(container.read(canSeePricesProvider));
}

TEST(SessionValues, PricesNeedTheAdminFlavourAndTheFinanceModule) {
    const QSet<QString> withFinance{"core", "module_finance"};
    const QSet<QString> without{"core", "manage"};
    // Two flavours and two access sets make four combinations, and just one of them shows prices.
    // The fifth row has an empty flavour, which counts as not admin even with the finance module.
    const struct {
        const char* flavor;
        QSet<QString> access;
        bool prices;
    } cases[] = {
        {"admin", withFinance, true}, {"admin", without, false}, {"staff", withFinance, false},
        {"staff", without, false},    {"", withFinance, false},
    };
    for (const auto& c : cases) {
        ProviderContainer container({appSessionProvider.overrideWithValue(AppSession{"u1", c.flavor, "1.0"}),
                                     accessProvider.overrideWithValue(c.access)});
        EXPECT_EQ(container.read(canSeePricesProvider), c.prices) << c.flavor;
    }
}

TEST(SessionValues, PriceRuleReadsTheAccessSetOnlyForAdmin) {
    for (const char* flavor : {"staff", "admin"}) {
        // Declared before the container because the override holds a reference to it. The staff
        // flavour settles the answer alone, so the count stays 0; admin builds the set once.
        int accessBuilds = 0;
        ProviderContainer container({appSessionProvider.overrideWithValue(AppSession{"u1", flavor, "1.0"}),
                                     accessProvider.overrideWith([&accessBuilds](Ref&) {
                                         ++accessBuilds;
                                         return QSet<QString>{"module_finance"};
                                     })});
        EXPECT_EQ(container.read(canSeePricesProvider), QString(flavor) == "admin");
        EXPECT_EQ(accessBuilds, QString(flavor) == "admin" ? 1 : 0) << flavor;
    }
}

}  // namespace
}  // namespace tarvesk
