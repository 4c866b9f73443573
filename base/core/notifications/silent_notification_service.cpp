/*
 * Answers each notification request without touching the system: the actions do nothing and both
 * permission questions give false. The lone co_return is what makes an empty body a coroutine, so
 * callers can still await its task.
 */
#include "base/core/notifications/silent_notification_service.h"

namespace tarvesk {

QCoro::Task<void> SilentNotificationService::show(ScheduledNotification) { co_return; }

QCoro::Task<void> SilentNotificationService::replaceScheduled(NotificationChannel, QList<ScheduledNotification>) {
    co_return;
}

QCoro::Task<bool> SilentNotificationService::requestPermission() { co_return false; }

// All three flags keep their default of false, so alarms count as unsupported.
QCoro::Task<AlarmReadiness> SilentNotificationService::alarmReadiness() { co_return AlarmReadiness{}; }

QCoro::Task<bool> SilentNotificationService::hasPermission() { co_return false; }

QCoro::Task<void> SilentNotificationService::openExactAlarmSettings() { co_return; }

QCoro::Task<void> SilentNotificationService::openFullScreenSettings() { co_return; }

}  // namespace tarvesk
