/*
 * Checks that await hands back a coroutine's value and rethrows its exception.
 */
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <stdexcept>

namespace tarvesk {
namespace {

QCoro::Task<int> later(int value, bool fail) {
    QTimer timer;
    timer.start(5);
    // Suspends first, so await must spin the event loop to finish.
    co_await timer;
    if (fail) throw std::runtime_error("boom");
    co_return value;
}

TEST(TestAwait, ReturnsTheValueAndRethrowsAFailure) {
    EXPECT_EQ(test::await(later(4, false)), 4);
    EXPECT_THROW(test::await(later(4, true)), std::runtime_error);
}

}  // namespace
}  // namespace tarvesk
