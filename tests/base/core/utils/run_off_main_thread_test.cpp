/*
 * Checks that work handed to a worker thread brings its result or its exception back to the
 * awaiting coroutine. Each test builds a task and drives it with test::await, which runs the event
 * loop until the task ends. Failures are turned into texts by failureOf, or caught by type inside
 * the test's own coroutine. Void functions and two overlapping calls are covered too.
 */
#include "base/core/utils/run_off_main_thread.h"
#include "base/core/errors/app_errors.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace tarvesk {
namespace {

// test::await cannot carry a failure out of the event loop, so failures are caught inside a coroutine.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task) {
    // The prefix names the handler that matched, so an exception that lost its type on the way
    // from the worker gives a different text.
    try {
        co_await std::move(task);
    } catch (const AppError& e) {
        co_return QStringLiteral("AppError: ") + e.message();
    } catch (const std::exception& e) {
        co_return QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        co_return QStringLiteral("another failure");
    }
    co_return QStringLiteral("no failure");
}

TEST(RunOffMainThread, ReturnsTheResultComputedOnAWorker) {
    const QByteArray input(100'000, 'a');
    QThread* const uiThread = QThread::currentThread();
    // A coroutine lambda reads its captures through the closure object, not from its own frame.
    // The closure must therefore outlive the task, which is why it is a named local and is awaited
    // within this test.
    auto task = [&]() -> QCoro::Task<std::pair<int, bool>> {
        // Named first (README: coroutines under GCC 12).
        auto count = [input, uiThread] {
            // The thread comparison runs inside the worker function, because only there does
            // currentThread() name the worker.
            return std::pair{static_cast<int>(input.count('a')), QThread::currentThread() != uiThread};
        };
        auto result = co_await runOffMainThread(std::move(count));
        // The caller continues on its own thread.
        EXPECT_EQ(QThread::currentThread(), uiThread);
        co_return result;
    };
    const auto [count, onWorker] = test::await(task());
    EXPECT_EQ(count, 100'000);
    EXPECT_TRUE(onWorker);
}

TEST(RunOffMainThread, RethrowsTheWorkersOwnFailure) {
    EXPECT_EQ(test::await(failureOf(runOffMainThread([]() -> int { throw FormatError(QStringLiteral("bad xlsx")); }))),
              QStringLiteral("AppError: bad xlsx"));
    EXPECT_EQ(test::await(failureOf(runOffMainThread([]() -> QString { throw std::runtime_error("zip"); }))),
              QStringLiteral("std::exception: zip"));
}

TEST(RunOffMainThread, TypedFailureKeepsItsType) {
    auto task = []() -> QCoro::Task<QString> {
        try {
            co_await runOffMainThread(
                []() -> int { throw BackendError(QStringLiteral("23505"), QStringLiteral("dup")); });
        } catch (const BackendError& e) {
            // The code can be read only if the exception arrives as a BackendError; one reduced to
            // a base type would reach the second handler.
            co_return e.code();
        } catch (...) {
            co_return QStringLiteral("another failure");
        }
        co_return QStringLiteral("no failure");
    };
    EXPECT_EQ(test::await(task()), QStringLiteral("23505"));
}

TEST(RunOffMainThread, VoidFunctionsRunAndFail) {
    // The closure shares ownership of the flag, so it stays alive for as long as either side needs
    // it. It is atomic because one thread writes it and another reads it.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    test::await(runOffMainThread([ran] { ran->store(true); }));
    EXPECT_TRUE(ran->load());
    EXPECT_EQ(test::await(failureOf(runOffMainThread([] { throw StateError(QStringLiteral("void")); }))),
              QStringLiteral("AppError: void"));
}

TEST(RunOffMainThread, CallsRunAtOnce) {
    auto task = []() -> QCoro::Task<int> {
        auto first = runOffMainThread([] {
            QThread::msleep(50);
            return 1;
        });
        auto second = runOffMainThread([] {
            QThread::msleep(50);
            return 2;
        });
        // Both tasks exist before either is awaited, so their sleeps can overlap. The sum 1 * 10 +
        // 2 = 12 also ties each result to its own task; swapped results would give 21.
        const int a = co_await std::move(first);
        const int b = co_await std::move(second);
        co_return a * 10 + b;
    };
    EXPECT_EQ(test::await(task()), 12);
}

}  // namespace
}  // namespace tarvesk
