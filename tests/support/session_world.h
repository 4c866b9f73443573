#pragma once

// For session tests and benchmarks: one signed-in session's state container over a real encrypted
// synced database, with a server clock the test moves by hand and a notification service that records
// what it is asked to do.

#include "base/core/notifications/notification_service.h"
#include "base/core/state/provider.h"
#include "base/data/database/app_database.h"
#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvesk::test {

// Remembers every call; the scheduled lists are what the last replacement of each channel left. With
// failure set, the calls a user starts (show, the permission request, the settings) throw it.
class RecordingNotifications : public NotificationService {
public:
    QCoro::Task<void> show(ScheduledNotification notification) override {
        shown.append(notification);
        failIfAsked();
        co_return;
    }
    QCoro::Task<void> replaceScheduled(NotificationChannel channel, QList<ScheduledNotification> list) override {
        ++replacements;
        scheduled.insert(channel, list);
        co_return;
    }
    QCoro::Task<bool> requestPermission() override {
        ++permissionRequests;
        failIfAsked();
        co_return grantsPermission;
    }
    QCoro::Task<AlarmReadiness> alarmReadiness() override {
        ++readinessChecks;
        co_return readiness;
    }
    QCoro::Task<bool> hasPermission() override { co_return permitted; }
    QCoro::Task<void> openExactAlarmSettings() override {
        ++settingsOpened;
        failIfAsked();
        co_return;
    }
    QCoro::Task<void> openFullScreenSettings() override {
        ++settingsOpened;
        failIfAsked();
        co_return;
    }

    QList<ScheduledNotification> on(NotificationChannel channel) const { return scheduled.value(channel); }

    QHash<NotificationChannel, QList<ScheduledNotification>> scheduled;
    QList<ScheduledNotification> shown;
    int replacements = 0;
    int permissionRequests = 0;
    int readinessChecks = 0;
    int settingsOpened = 0;
    bool permitted = false;
    bool grantsPermission = true;
    AlarmReadiness readiness;
    std::optional<std::string> failure;

private:
    void failIfAsked() const {
        if (failure) throw std::runtime_error(*failure);
    }
};

// The database, clock and services of one open session; container() is its state container.
class SessionWorld {
public:
    // Device time of the hand clock at the start: a weekday at 09:00 local time.
    static qint64 defaultStart() { return QDateTime(QDate(2025, 3, 10), QTime(9, 0)).toMSecsSinceEpoch(); }

    SessionWorld(const QString& file, const QString& userId = QStringLiteral("u1"),
                 QSet<QString> access = defaultAccess())
        : deviceMs_(std::make_shared<qint64>(defaultStart())),
          clock_(std::make_shared<ServerClock>([ms = deviceMs_] { return *ms; })),
          notifications_(std::make_shared<RecordingNotifications>()),
          userId_(userId),
          access_(std::move(access)) {
        database_ = test::await(SyncDatabase::open(file, QStringLiteral("k3y"), sessionSchema()));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*database_), QList<LocalTable>{});
    }
    ~SessionWorld() {
        container_.reset();
        if (database_) test::await(database_->close());
    }
    SessionWorld(const SessionWorld&) = delete;
    SessionWorld& operator=(const SessionWorld&) = delete;

    // Adds to the session's overrides; only before the container is first used.
    void addOverride(Override override) { extra_.append(std::move(override)); }

    // The session's container, made on first use with the session's overrides.
    ProviderContainer& container() {
        if (!container_) {
            QList<Override> overrides{
                activeSyncProvider.overrideWithValue(database_.get()),
                databaseHelperProvider.overrideWithValue(helper_),
                appSessionProvider.overrideWithValue(
                    AppSession{userId_, QStringLiteral("admin"), QStringLiteral("1.0.0")}),
                accessProvider.overrideWithValue(access_),
                serverClockProvider.overrideWithValue(clock_),
                notificationServiceProvider.overrideWithValue(notifications_),
            };
            overrides.append(extra_);
            container_ = std::make_unique<ProviderContainer>(overrides);
        }
        return *container_;
    }

    // Moves the device clock (and with it the server clock).
    void advance(qint64 ms) { *deviceMs_ += ms; }
    qint64 now() const { return clock_->nowMs(); }

    AppDatabase db() const { return AppDatabase(*database_); }
    SyncDatabase& sync() { return *database_; }
    RecordingNotifications& notifications() { return *notifications_; }

    void exec(const QString& sql, const QVariantList& args = {}) { test::await(db().execute(sql, args)); }
    SqlRows all(const QString& sql, const QVariantList& args = {}) { return test::await(db().rawQuery(sql, args)); }

    void addMachine(const QString& id, const QString& code, const QString& name, int order, bool active = true) {
        exec(QStringLiteral("INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES (?, ?, ?, ?, ?)"),
             {id, code, name, order, active ? 1 : 0});
    }
    void addTarget(const QString& machineId, const QString& type, const QString& phase, int min, int max,
                   const QString& source = QStringLiteral("manual")) {
        exec(QStringLiteral(
                 "INSERT INTO machine_targets (id, machine_id, session_type, phase, min_minutes, max_minutes, "
                 "source) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {machineId + type + phase, machineId, type, phase, min, max, source});
    }
    // The value is JSON text, as the settings screen writes it.
    void setSetting(const QString& key, const QString& json) {
        exec(QStringLiteral("INSERT INTO app_settings (id, key, value) VALUES (?, ?, ?)"), {key, key, json});
    }
    void addProfile(const QString& userId, const QString& name) {
        exec(QStringLiteral("INSERT INTO public_profiles (id, display_name) VALUES (?, ?)"), {userId, name});
    }

private:
    std::shared_ptr<qint64> deviceMs_;
    std::shared_ptr<ServerClock> clock_;
    std::shared_ptr<RecordingNotifications> notifications_;
    QString userId_;
    QSet<QString> access_;
    std::unique_ptr<SyncDatabase> database_;
    std::shared_ptr<DatabaseHelper> helper_;
    QList<Override> extra_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace tarvesk::test
