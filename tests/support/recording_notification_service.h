#pragma once

// A notification service that keeps what it was asked to do, for tests of the alert services.

#include "base/core/notifications/notification_service.h"

#include <qcoro/qcorotimer.h>
#include <QHash>
#include <QList>

#include <chrono>

namespace tarvesk::test {

class RecordingNotificationService final : public NotificationService {
public:
    QCoro::Task<void> show(ScheduledNotification notification) override {
        shown.append(notification);
        co_return;
    }
    // Waits delayMs first, so that a caller's work can overlap with another's.
    QCoro::Task<void> replaceScheduled(NotificationChannel channel,
                                       QList<ScheduledNotification> notifications) override {
        if (delayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        scheduled.insert(channel, notifications);
        ++replacements;
        co_return;
    }
    QCoro::Task<bool> requestPermission() override {
        ++permissionRequests;
        co_return true;
    }
    QCoro::Task<AlarmReadiness> alarmReadiness() override { co_return AlarmReadiness{true, true, true}; }
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<void> openExactAlarmSettings() override { co_return; }
    QCoro::Task<void> openFullScreenSettings() override { co_return; }

    QList<ScheduledNotification> shown;
    QHash<NotificationChannel, QList<ScheduledNotification>> scheduled;
    int replacements = 0;
    int permissionRequests = 0;
    int delayMs = 0;
};

}  // namespace tarvesk::test
