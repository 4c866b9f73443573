/*
 * Gives each test a database opened in SetUp and a provider container that the test builds itself
 * with open(). Rows are normally planted first, through helpers that run plain SQL on the same
 * database the container is then given. Rows planted after open() bypass the notifiers, so a built
 * week learns of them only through the table signal. The container borrows the database by raw
 * pointer, so it has to be gone before the database closes.
 */
#pragma once

// For the trucks provider tests: one open session over a real encrypted synced database, with a server
// clock the test moves, the real container and the plant's statuses and clients written as rows.

#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QUuid>

#include <memory>

namespace tarvesk::test {

class TrucksSession : public TempDirTest {
protected:
    void SetUp() override { openDatabase(); }
    // The container goes first because its providers hold the raw pointer from db_.get(). The null
    // check covers a SetUp that failed before the database was open.
    void TearDown() override {
        container_.reset();
        if (db_) test::await(db_->close());
    }

    void openDatabase() {
        db_ = test::await(SyncDatabase::open(path("trucks.sqlite"), "key", sessionSchema()));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*db_), QList<LocalTable>{});
    }
    // Closes the session and its database, then opens both again on the same file.
    void reopen(QList<Override> extra = {}) {
        // Rows survive because the path is the same, and the clock keeps its time. Overrides given
        // to an earlier open() do not carry over; pass them again in extra.
        container_.reset();
        test::await(db_->close());
        openDatabase();
        open(std::move(extra));
    }

    QList<Override> overrides() {
        // The clock reads nowMs_ at each call through this, so setNow and advanceMs also reach a
        // container that is already open.
        auto clock = std::make_shared<ServerClock>([this] { return nowMs_; });
        return {activeSyncProvider.overrideWithValue(db_.get()), databaseHelperProvider.overrideWithValue(helper_),
                serverClockProvider.overrideWithValue(clock)};
    }
    ProviderContainer& open(QList<Override> extra = {}) {
        // A second call replaces the container, so references and notifiers taken from the earlier
        // one must not be used afterwards.
        container_ = std::make_unique<ProviderContainer>(overrides() + extra);
        return *container_;
    }
    // Valid only after open(); SetUp leaves container_ null.
    ProviderContainer& container() { return *container_; }

    void setNow(const QDateTime& local) { nowMs_ = local.toMSecsSinceEpoch(); }
    void advanceMs(qint64 ms) { nowMs_ += ms; }

    void exec(const QString& sql, const QVariantList& args = {}) { test::await(db_->execute(sql, args)); }
    SqlRows rows(const QString& sql, const QVariantList& args = {}) { return test::await(db_->getAll(sql, args)); }
    qint64 count(const QString& sql, const QVariantList& args = {}) {
        const SqlRows found = rows(sql, args);
        // Takes the first column of the first row, so it also reads a single value such as a
        // sort_order. No row and a NULL both give 0.
        return found.isEmpty() ? 0 : found.first().first().toLongLong();
    }
    qint64 liveTrucks() { return count("SELECT count(*) FROM deliveries WHERE deleted_at IS NULL"); }

    QString client(const QString& name, int sortOrder, bool active = true) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        exec("INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, ?)",
             {id, name, sortOrder, active ? 1 : 0});
        return id;
    }
    QString status(const QString& id, const QString& name, int sortOrder, bool initial, bool final, bool cancelled,
                   bool active = true) {
        exec(
            "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active)"
            " VALUES (?, ?, '#9E9E9E', ?, ?, ?, ?, ?)",
            {id, name, sortOrder, initial ? 1 : 0, final ? 1 : 0, cancelled ? 1 : 0, active ? 1 : 0});
        return id;
    }
    // جديد (initial), جاري التحميل, تم (final), ملغي (cancelled).
    void plantStatuses() {
        // The ids are fixed, unlike the random ones of clients, plans and trucks, so tests can
        // name them directly in SQL and expectations.
        status("s-new", QString::fromUtf8("جديد"), 1, true, false, false);
        status("s-loading", QString::fromUtf8("جاري التحميل"), 2, false, false, false);
        status("s-done", QString::fromUtf8("تم"), 3, false, true, false);
        status("s-cancel", QString::fromUtf8("ملغي"), 4, false, false, true);
    }
    QString plan(const QString& clientId, const QString& unit, double target, const QString& start,
                 const QString& end = "9999-12-31") {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        exec(
            "INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, auto_renew)"
            " VALUES (?, ?, ?, ?, 'monthly', ?, ?, 1)",
            {id, clientId, unit, target, start, end});
        return id;
    }
    QString truck(const QString& clientId, const QString& day, const QString& statusId,
                  const QVariant& weight = QVariant(), qint64 createdAt = 1) {
        // The default weight is an invalid QVariant, which is stored as NULL: no weight, not 0.
        // deleted_at is left unset, so liveTrucks() counts the row.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        exec(
            "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons,"
            " truck_plate, driver_name, notes, created_at) VALUES (?, ?, ?, ?, 0, ?, '', '', '', ?)",
            {id, clientId, day, statusId, weight, createdAt});
        return id;
    }

    // Members are destroyed in reverse order, so the container goes before the helper and the
    // database here too.
    std::unique_ptr<SyncDatabase> db_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
    qint64 nowMs_ = QDateTime(QDate(2026, 3, 11), QTime(10, 0)).toMSecsSinceEpoch();
};

}  // namespace tarvesk::test
