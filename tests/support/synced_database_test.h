#pragma once

// For client tests: the session's encrypted synced database in a temporary folder, reached through
// AppDatabase as the DAOs reach it.

#include "base/data/database/app_database.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <memory>

namespace tarvesk::test {

class SyncedDatabaseTest : public TempDirTest {
protected:
    void SetUp() override {
        sync_ = test::await(
            SyncDatabase::open(path(QStringLiteral("session.sqlite")), QStringLiteral("k3y"), sessionSchema()));
        db_ = AppDatabase(*sync_);
    }
    void TearDown() override {
        if (sync_) test::await(sync_->close());
    }

    void exec(const QString& sql, const QVariantList& args = {}) { test::await(db_.execute(sql, args)); }
    SqlRows all(const QString& sql, const QVariantList& args = {}) { return test::await(db_.rawQuery(sql, args)); }
    // The row with that id, or an empty one.
    SqlRow row(const QString& table, const QString& id) {
        const SqlRows found = all(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id});
        return found.isEmpty() ? SqlRow() : found.first();
    }
    qint64 count(const QString& table) {
        return all(QStringLiteral("SELECT count(*) AS n FROM ") + table)[0][QStringLiteral("n")].toLongLong();
    }

    std::unique_ptr<SyncDatabase> sync_;
    AppDatabase db_;
};

}  // namespace tarvesk::test
