/*
 * Opens a SQLite file on a pool worker, where it is configured and brought to the wanted schema
 * version, and afterwards runs statements on the open connection. Each later call takes the lock,
 * hands a job to the database thread and keeps its turn until the result is back, so two calls
 * cannot interleave on the one connection.
 */
#include "base/data/database/legacy_database.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarvesk {

QFuture<std::shared_ptr<SqliteConnection>> LegacyDatabase::openConnection(QString path, int version, Hooks hooks) {
    return QtConcurrent::run([path, version, hooks]() -> std::shared_ptr<SqliteConnection> {
        auto connection = std::make_shared<SqliteConnection>(path);
        if (hooks.configure) hooks.configure(*connection);
        // A newly made file reports user_version 0, so 0 leads to create and other mismatches to
        // upgrade: a stored 2 with a wanted 3 calls upgrade(connection, 2, 3).
        const int current = connection->select(QStringLiteral("PRAGMA user_version")).first().first().toInt();
        if (current == version) return connection;
        connection->execute(QStringLiteral("BEGIN"));
        try {
            if (current == 0) {
                if (hooks.create) hooks.create(*connection, version);
            } else if (hooks.upgrade) {
                hooks.upgrade(*connection, current, version);
            }
            // PRAGMA takes no bound arguments; the version is our own integer.
            connection->executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8().constData());
            connection->execute(QStringLiteral("COMMIT"));
        } catch (...) {
            // SQLite ends the transaction by itself after some failures, and a ROLLBACK without
            // one would be a further error hiding the first.
            if (connection->inTransaction()) connection->execute(QStringLiteral("ROLLBACK"));
            throw;
        }
        return connection;
    });
}

QCoro::Task<SqlRows> LegacyDatabase::rawQuery(QString sql, QVariantList args) {
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection* const connection = &connection_;
    auto job = [connection, sql, args] { return connection->select(sql, args); };
    co_return co_await thread_.run(std::move(job));
}

QCoro::Task<int> LegacyDatabase::execute(QString sql, QVariantList args) {
    AsyncLock::Guard turn = co_await lock_.acquire();
    SqliteConnection* const connection = &connection_;
    auto job = [connection, sql, args] { return connection->execute(sql, args); };
    co_return co_await thread_.run(std::move(job));
}

QCoro::Task<void> LegacyDatabase::close() {
    AsyncLock::Guard turn = co_await lock_.acquire();
    // A repeated close ends here, before posting a job to the stopped thread.
    if (thread_.isStopped()) co_return;
    SqliteConnection* const connection = &connection_;
    auto job = [connection] { connection->close(); };
    co_await thread_.run(std::move(job));
    thread_.stop();
}

}  // namespace tarvesk
