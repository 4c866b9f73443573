#pragma once

#include "base/data/sqlite/async_lock.h"
#include "base/data/sqlite/database_thread.h"
#include "base/data/sqlite/sqlite_connection.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarvesk {

// What a write transaction's body runs its statements on. Valid only while the body runs, and only on
// the database thread it runs on; afterwards every call fails, so no statement can slip in outside the
// transaction's turn. Whoever keeps it past the body keeps it through shared_from_this().
class WriteContext : public std::enable_shared_from_this<WriteContext> {
public:
    explicit WriteContext(SqliteConnection& connection)
        : connection_(&connection),
          thread_(QThread::currentThread()) {}

    // Runs one statement; returns the number of rows it changed.
    QCoro::Task<int> execute(QString sql, QVariantList args = {});
    QCoro::Task<SqlRows> getAll(QString sql, QVariantList args = {});

    // The same, without a coroutine frame, for callers that already run in one.
    int executeNow(const QString& sql, const QVariantList& args = {});
    // With the map's values as the arguments, in the map's key order.
    int executeValuesNow(const QString& sql, const QVariantMap& values);
    SqlRows getAllNow(const QString& sql, const QVariantList& args = {});
    void forEachRowNow(const QString& sql, const QVariantList& args, const SqlRowVisitor& visit);

    bool isActive() const { return connection_ != nullptr; }
    void end() { connection_ = nullptr; }

private:
    SqliteConnection& checked() const;

    SqliteConnection* connection_;
    QThread* const thread_;
};

// Takes the lock's turn, then runs the body on the connection's thread between BEGIN and COMMIT and rolls
// back when it fails (the failure then reaches the caller). afterEnd runs there too once the transaction
// is over, committed or not, still in turn. The body may await its context's statements (and timers of
// that thread), and touches nothing of the caller's thread but what the caller leaves alone meanwhile.
QCoro::Task<void> runWriteTransaction(AsyncLock& lock, DatabaseThread& thread, SqliteConnection& connection,
                                      std::function<QCoro::Task<void>(WriteContext&)> body,
                                      std::function<void()> afterEnd = {});

// The T of a QCoro::Task<T>.
template <typename Task>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
// What a transaction body invoked with an Arg& yields.
template <typename Body, typename Arg>
using BodyValue = typename TaskValue<std::invoke_result_t<Body&, Arg&>>::type;

// Adapts a body returning QCoro::Task<T> to a runner that takes bodies returning QCoro::Task<void>, and
// hands back the body's value.
template <typename Arg, typename Body, typename Run>
auto runReturning(Run run, Body body) -> QCoro::Task<BodyValue<Body, Arg>> {
    using T = BodyValue<Body, Arg>;
    using Erased = std::function<QCoro::Task<void>(Arg&)>;
    if constexpr (std::is_void_v<T>) {
        co_await run(Erased([&body](Arg& arg) -> QCoro::Task<void> { co_await body(arg); }));
    } else {
        std::optional<T> result;
        co_await run(Erased([&body, &result](Arg& arg) -> QCoro::Task<void> { result.emplace(co_await body(arg)); }));
        co_return std::move(*result);
    }
}

}  // namespace tarvesk
