/*
 * Runs a caller's coroutine between BEGIN and COMMIT on the database thread, one transaction per
 * turn of the lock. runWriteTransaction waits for the turn and hands the job to the thread; there
 * transactionHere opens the transaction, gives the body a WriteContext and commits or rolls back.
 * The context's statement methods reach the connection through checked(), which throws once end()
 * has cleared the pointer.
 */
#include "base/data/sqlite/write_context.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"

#include <exception>

namespace tarvesk {

SqliteConnection& WriteContext::checked() const {
    if (!connection_) throw StateError(QStringLiteral("The transaction is over; its context cannot be used."));
    if (QThread::currentThread() != thread_) {
        throw StateError(QStringLiteral("A transaction's context is used only on its database's thread."));
    }
    return *connection_;
}

int WriteContext::executeNow(const QString& sql, const QVariantList& args) { return checked().execute(sql, args); }

int WriteContext::executeValuesNow(const QString& sql, const QVariantMap& values) {
    return checked().executeValues(sql, values);
}

SqlRows WriteContext::getAllNow(const QString& sql, const QVariantList& args) { return checked().select(sql, args); }

void WriteContext::forEachRowNow(const QString& sql, const QVariantList& args, const SqlRowVisitor& visit) {
    checked().forEachRow(sql, args, visit);
}

// Arguments are taken by value so that the coroutine frame owns them. Nothing is awaited inside:
// the statement runs synchronously, and its exception surfaces when the task is awaited.
QCoro::Task<int> WriteContext::execute(QString sql, QVariantList args) { co_return executeNow(sql, args); }

QCoro::Task<SqlRows> WriteContext::getAll(QString sql, QVariantList args) { co_return getAllNow(sql, args); }

namespace {

// The transaction itself, on the database thread.
QCoro::Task<void> transactionHere(SqliteConnection* connection, std::function<QCoro::Task<void>(WriteContext&)> body,
                                  std::function<void()> afterEnd) {
    const auto context = std::make_shared<WriteContext>(*connection);
    // Kept instead of thrown on the spot, so that the context is ended and afterEnd has run before
    // the caller sees the failure.
    std::exception_ptr failure;
    try {
        connection->execute(QStringLiteral("BEGIN"));
    } catch (...) {
        failure = std::current_exception();
    }
    // When BEGIN fails the body does not run and there is nothing to roll back.
    if (!failure) {
        try {
            co_await body(*context);
            connection->execute(QStringLiteral("COMMIT"));
        } catch (...) {
            failure = std::current_exception();
            // A failed COMMIT may already have ended the transaction; roll back only what is still open.
            if (connection->inTransaction()) {
                try {
                    connection->execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                    // The first failure is the one that counts and reaches the caller.
                    logSwallowed(lcData, "Rolling back a failed transaction", std::current_exception());
                }
            }
        }
    }
    // Ended before afterEnd, so a context the body kept is already refused by then.
    context->end();
    if (afterEnd) afterEnd();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<void> runWriteTransaction(AsyncLock& lock, DatabaseThread& thread, SqliteConnection& connection,
                                      std::function<QCoro::Task<void>(WriteContext&)> body,
                                      std::function<void()> afterEnd) {
    AsyncLock::Guard turn = co_await lock.acquire();
    SqliteConnection* const on = &connection;
    // transactionHere takes both functions by value, so its frame does not depend on this lambda's
    // captures.
    auto job = [on, body = std::move(body), afterEnd = std::move(afterEnd)] {
        return transactionHere(on, body, afterEnd);
    };
    co_await thread.run(std::move(job));
}

}  // namespace tarvesk
