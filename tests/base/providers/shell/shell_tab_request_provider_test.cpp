/*
 * Checks that a tab request carries a running number, so asking twice for one tab gives two
 * different states and a listener hears both.
 */
#include "base/providers/shell/shell_tab_request_provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarvesk {
namespace {

TEST(ShellTabRequest, EveryRequestIsANewStateEvenForTheSameTab) {
    ProviderContainer container;
    EXPECT_FALSE(container.read(shellTabRequestProvider).has_value());
    std::vector<std::optional<TabRequest>> heard;
    Subscription subscription = container.listen(shellTabRequestProvider,
                                                 [&](const std::optional<TabRequest>& next) { heard.push_back(next); });

    const auto requests = container.read(shellTabRequestProvider.notifier());
    EXPECT_EQ(requests->open("trucks"), (TabRequest{"trucks", 1}));
    EXPECT_EQ(requests->open("trucks"), (TabRequest{"trucks", 2}));
    EXPECT_EQ(requests->open("receipts"), (TabRequest{"receipts", 3}));
    // The empty state before the first request is not heard. If the number stood still, the second
    // request for trucks would equal the first and might go unheard.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1], (TabRequest{"trucks", 2}));
    EXPECT_EQ(container.read(shellTabRequestProvider), (TabRequest{"receipts", 3}));
}

}  // namespace
}  // namespace tarvesk
