#pragma once

#include "base/data/sqlite/async_lock.h"
#include "base/data/sqlite/database_thread.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sqlite/write_context.h"

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace tarvesk {

// The older, unencrypted file database, opened through the same SQLite library as the encrypted one and
// without a key. Statements and transactions take turns like those of the synced database, and run on
// a thread of its own.
class LegacyDatabase {
public:
    // Run on the opening worker against the fresh connection.
    struct Hooks {
        std::function<void(SqliteConnection&)> configure;                  // every open
        std::function<void(SqliteConnection&, int version)> create;        // a new file
        std::function<void(SqliteConnection&, int from, int to)> upgrade;  // an older schema version
    };

    // Opens the file on a worker: configure, then create or upgrade inside one transaction that also
    // records the schema version. The future fails with the open's failure.
    static QFuture<std::shared_ptr<SqliteConnection>> openConnection(QString path, int version, Hooks hooks);

    explicit LegacyDatabase(SqliteConnection&& connection)
        : connection_(std::move(connection)),
          thread_(QStringLiteral("legacy database")) {}

    QCoro::Task<SqlRows> rawQuery(QString sql, QVariantList args = {});
    // Returns the number of rows changed.
    QCoro::Task<int> execute(QString sql, QVariantList args = {});

    // Runs body(WriteContext&) -> QCoro::Task<T> in one transaction, rolled back when it fails.
    template <typename Body>
    auto transaction(Body body) -> QCoro::Task<BodyValue<Body, WriteContext>> {
        return runReturning<WriteContext>(
            [this](std::function<QCoro::Task<void>(WriteContext&)> run) {
                return runWriteTransaction(lock_, thread_, connection_, std::move(run));
            },
            std::move(body));
    }

    // Waits for the running turn, then closes the file and ends the thread.
    QCoro::Task<void> close();
    bool isClosed() const { return thread_.isStopped(); }

private:
    SqliteConnection connection_;  // used on thread_ alone, in a turn
    DatabaseThread thread_;        // declared after the connection: joined before it closes
    AsyncLock lock_;
};

}  // namespace tarvesk
