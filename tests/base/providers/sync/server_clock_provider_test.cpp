/*
 * Checks that a container makes a server clock without offset by itself and hands out a clock put
 * in by override unchanged.
 */
#include "base/providers/sync/server_clock_provider.h"
#include "base/core/state/provider_container.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(ServerClockProvider, OutsideASessionTheClockHasNoOffsetAndASessionGivesItsOwn) {
    ProviderContainer outside;
    const std::shared_ptr<ServerClock> plain = outside.read(serverClockProvider);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->offsetMs(), 0);
    EXPECT_EQ(outside.read(serverClockProvider), plain);  // one clock per container

    // The time source stands still at 1000, so nowMs gives exactly that as long as the offset is
    // zero.
    auto loaded = std::make_shared<ServerClock>([] { return qint64(1000); });
    ProviderContainer session({serverClockProvider.overrideWithValue(loaded)});
    EXPECT_EQ(session.read(serverClockProvider), loaded);
    EXPECT_EQ(session.read(serverClockProvider)->nowMs(), 1000);
}

}  // namespace
}  // namespace tarvesk
