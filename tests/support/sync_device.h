#pragma once

// For client tests against the real local backend: one installation (its own secure store, backend
// client, encrypted database file and connector) signed in as a demo user.

#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QJsonObject>

#include <functional>
#include <initializer_list>
#include <memory>

namespace tarvesk::test {

using namespace Qt::Literals::StringLiterals;

inline SyncOptions fastOptions() {
    SyncOptions options;
    options.retryDelayMs = 200;
    options.maxRetryDelayMs = 1000;
    options.uploadThrottleMs = 50;
    options.requestTimeoutMs = 5000;
    options.streamIdleMs = 30000;
    return options;
}

// One installation: its own secure store, backend client, database file and connector.
class Device {
public:
    // moduleFlags and moduleTables: what an enabled module adds to the session's schema.
    Device(const QString& file, const QString& url, const QString& user, const QStringList& moduleFlags = {},
           const QList<TableDefinition>& moduleTables = {})
        : user_(user),
          signedIn_(url, user, SecureSessionStorage::keyFor(url, u"admin"_s), 5000) {
        database_ =
            test::await(SyncDatabase::open(file, u"key-of-"_s + user, sessionSchema(moduleFlags, moduleTables)));
        connector_ = std::make_unique<SupabaseConnector>(backend(), url, *backend().currentUserId());
    }
    ~Device() {
        if (database_) test::await(database_->close());
    }

    void connect(const QJsonObject& parameters = {}, const SyncOptions& options = fastOptions()) {
        test::await(database_->connect(*connector_, parameters, options));
    }
    void disconnect() { test::await(database_->disconnect()); }

    SqlRows rows(const QString& sql, const QVariantList& args = {}) {
        return test::await(database_->getAll(sql, args));
    }
    qint64 count(const QString& sql, const QVariantList& args = {}) {
        const SqlRows found = rows(sql, args);
        return found.isEmpty() ? 0 : found.first().first().toLongLong();
    }
    void run(const QString& sql, const QVariantList& args = {}) { test::await(database_->execute(sql, args)); }
    bool waitFor(const std::function<bool()>& condition, int ms = 15000) { return test::spinUntil(condition, ms); }
    bool hasRow(const QString& table, const QString& id) {
        return count(u"SELECT count(*) FROM "_s + table + u" WHERE id = ?"_s, {id}) > 0;
    }
    // Waits until the first full sync is in.
    bool synced() {
        return waitFor([this] { return database_->status().lastSyncedAt.has_value(); });
    }
    qint64 pending() { return count(u"SELECT count(*) FROM ps_crud"_s); }
    // The demo plant's receipts and photos go (soft-deleted, as the application deletes, and uploaded), so
    // a test starts from no receipts on every device.
    void clearDemoReceipts() {
        const QVariantList now{QDateTime::currentMSecsSinceEpoch()};
        run(u"UPDATE expenses_receipts SET deleted_at = ? WHERE deleted_at IS NULL"_s, now);
        run(u"UPDATE receipt_images SET deleted_at = ? WHERE deleted_at IS NULL"_s, now);
        EXPECT_TRUE(waitFor([this] { return pending() == 0; }, 20000));
    }

    SyncDatabase& database() { return *database_; }
    SupabaseConnector* connector() { return connector_.get(); }
    BackendClient& backend() { return signedIn_.client; }

private:
    QString user_;
    SignedInClient signedIn_;
    std::unique_ptr<SyncDatabase> database_;
    std::unique_ptr<SupabaseConnector> connector_;
};

// Waits for each device's first full sync; names the first device that never got it.
inline testing::AssertionResult allSynced(std::initializer_list<Device*> devices) {
    int position = 0;
    for (Device* device : devices) {
        ++position;
        if (!device->synced()) return testing::AssertionFailure() << "device " << position << " got no first full sync";
    }
    return testing::AssertionSuccess();
}

}  // namespace tarvesk::test
