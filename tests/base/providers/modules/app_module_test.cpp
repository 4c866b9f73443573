/*
 * Checks that a default-constructed module can be stopped, reports no pending work and contributes
 * no tabs or tables to sync.
 */
#include "base/providers/modules/app_module.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(AppModule, DefaultHooksDoNothingAndReportNoWork) {
    const AppModule module;
    test::await(module.stop());
    EXPECT_FALSE(test::await(module.hasPendingWork()));
    EXPECT_TRUE(module.tabs.isEmpty());
    EXPECT_TRUE(module.syncTables.isEmpty());
}

}  // namespace
}  // namespace tarvesk
