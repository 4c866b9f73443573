/*
 * Runs one client's local database and its sync through blocking calls, so a test reads as
 * straight-line steps. Each database operation is awaited before the helper returns, while sync
 * progress after connect() is observed by polling a condition through waitFor(). A typical path is
 * construct, connect(), synced(), then run() for local writes and uploaded() until the queue has
 * drained.
 */
#pragma once

// For client tests: one installation signed in to the local backend, with its own secure store, backend
// client, encrypted database file and upload connector.

#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"

#include <QJsonObject>

#include <functional>
#include <memory>

namespace tarvesk::test {

// One installation: its own secure store, backend client, database file and connector.
class SyncedDevice {
public:
    SyncedDevice(const QString& file, const QString& url, const QString& user)
        : user_(user), signedIn_(url, user, SecureSessionStorage::keyFor(url, QStringLiteral("admin")), 5000) {
        // The key is derived from the user, so a later device on the same file must be given the
        // same user to open it.
        database_ = await(SyncDatabase::open(file, QStringLiteral("key-of-") + user, sessionSchema()));
        // Dereferences the current user id, so signedIn_ must already hold a session; it is
        // declared before the database and connector and thus built first.
        connector_ = std::make_unique<SupabaseConnector>(backend(), url, *backend().currentUserId());
    }
    ~SyncedDevice() {
        // Closes while the connector and client still exist, since members are destroyed only
        // after this body. The check covers a moved-out or null database.
        if (database_) await(database_->close());
    }

    void connect(const QJsonObject& parameters = {}) {
        await(database_->connect(*connector_, parameters, fastSyncOptions()));
    }
    void disconnect() { await(database_->disconnect()); }

    SqlRows rows(const QString& sql, const QVariantList& args = {}) { return await(database_->getAll(sql, args)); }
    qint64 count(const QString& sql, const QVariantList& args = {}) {
        const SqlRows found = rows(sql, args);
        // Reads only the first column of the first row; no rows and SQL NULL both give 0.
        return found.isEmpty() ? 0 : found.first().first().toLongLong();
    }
    void run(const QString& sql, const QVariantList& args = {}) { await(database_->execute(sql, args)); }
    bool waitFor(const std::function<bool()>& condition, int ms = 15000) { return spinUntil(condition, ms); }
    bool hasRow(const QString& table, const QString& id) {
        // The table name is pasted into the SQL and only the id is bound, so pass a literal table
        // name.
        return count(QStringLiteral("SELECT count(*) FROM ") + table + QStringLiteral(" WHERE id = ?"), {id}) > 0;
    }
    // Waits until the first full sync is in.
    bool synced() {
        return waitFor([this] { return database_->status().lastSyncedAt.has_value(); });
    }
    // ps_crud holds local changes still waiting for upload.
    qint64 pending() { return count(QStringLiteral("SELECT count(*) FROM ps_crud")); }

    SyncDatabase& database() { return *database_; }
    BackendClient& backend() { return signedIn_.client; }
    QString userId() { return *backend().currentUserId(); }
    // Succeeds at once when nothing is queued, so make the local writes first.
    bool uploaded(int ms = 20000) { return waitFor([this] { return pending() == 0; }, ms); }

private:
    QString user_;
    SignedInClient signedIn_;
    std::unique_ptr<SyncDatabase> database_;
    std::unique_ptr<SupabaseConnector> connector_;
};

}  // namespace tarvesk::test
