/*
 * Checks that wide begins at exactly 840, with 839.9 and 0 still counted as not wide.
 */
#include "base/core/utils/responsive.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(Responsive, WideFrom840LogicalPixels) {
    EXPECT_FALSE(Responsive::isWide(839.9));
    EXPECT_TRUE(Responsive::isWide(840));
    EXPECT_TRUE(Responsive::isWide(1920));
    EXPECT_FALSE(Responsive::isWide(0));
}

}  // namespace
}  // namespace tarvesk
