#include "base/data/sqlite/database_thread.h"
#include "base/data/sqlite/sqlite_handle.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

TEST(DatabaseThreadTest, JobsRunOnTheThreadInOrderAndTheirCallersResumeOnTheirOwn) {
    DatabaseThread thread(QStringLiteral("test database"));
    QThread* const caller = QThread::currentThread();
    QList<int> order;  // appended to on the database thread only, read after the last job
    std::vector<QCoro::Task<QThread*>> jobs;
    for (int i = 0; i < 5; ++i) {
        auto job = [i, &order] {
            order.append(i);
            return QThread::currentThread();
        };
        jobs.push_back(thread.run(std::move(job)));
    }
    QThread* ran = nullptr;
    for (auto& job : jobs) {
        ran = test::await(std::move(job));
        EXPECT_NE(ran, caller);
        EXPECT_EQ(QThread::currentThread(), caller);
    }
    EXPECT_EQ(ran->objectName(), QStringLiteral("test database"));
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4}));
}

// The caller gets the very failure the job threw, of its own type, for plain and coroutine jobs alike.
TEST(DatabaseThreadTest, FailuresReachTheCallerAsThrown) {
    DatabaseThread thread(QStringLiteral("test database"));
    auto sqlite = [] { throw SqliteError("no such table: x", SQLITE_ERROR); };
    try {
        test::await(thread.run(std::move(sqlite)));
        FAIL() << "no failure";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.code(), SQLITE_ERROR);
        EXPECT_EQ(error.message(), QStringLiteral("no such table: x"));
    }
    auto other = []() -> int { throw std::runtime_error("plain"); };
    EXPECT_THROW(test::await(thread.run(std::move(other))), std::runtime_error);
    auto suspended = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw StateError(QStringLiteral("after a wait"));
    };
    EXPECT_THROW(test::await(thread.run(std::move(suspended))), StateError);
    // The thread goes on after failures.
    EXPECT_EQ(test::await(thread.run([] { return 7; })), 7);
}

// A coroutine job (a transaction's body) may wait for a timer of the database thread; it finishes there.
TEST(DatabaseThreadTest, ACoroutineJobThatSuspendsFinishesOnTheThread) {
    DatabaseThread thread(QStringLiteral("test database"));
    auto job = []() -> QCoro::Task<std::pair<QThread*, QThread*>> {
        QThread* const before = QThread::currentThread();
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return std::pair{before, QThread::currentThread()};
    };
    const auto [before, after] = test::await(thread.run(std::move(job)));
    EXPECT_NE(before, QThread::currentThread());
    EXPECT_EQ(before, after);
}

// Stopping runs what was already posted (no job is cut off or left running), their callers still get
// their results, and later work is refused.
TEST(DatabaseThreadTest, StopRunsThePostedJobsThenRefusesMore) {
    std::atomic<int> ran = 0;
    DatabaseThread thread(QStringLiteral("test database"));
    std::vector<QCoro::Task<int>> posted;
    for (int i = 0; i < 3; ++i) {
        auto slow = [i, &ran] {
            QThread::msleep(20);
            ++ran;
            return i;
        };
        posted.push_back(thread.run(std::move(slow)));
    }
    thread.stop();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_TRUE(thread.isStopped());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::await(std::move(posted[i])), i);
    EXPECT_THROW(test::await(thread.run([] { return 1; })), StateError);
}

}  // namespace
}  // namespace tarvesk
