#pragma once

#include "base/core/notifications/notification_service.h"

namespace tarvesk {

// The service of this desktop build: every operation succeeds at once and nothing is shown, scheduled
// or asked. Callers that only prepare notifications may recognise it (dynamic_cast) and skip their work.
class SilentNotificationService final : public NotificationService {
public:
    QCoro::Task<void> show(ScheduledNotification notification) override;
    QCoro::Task<void> replaceScheduled(NotificationChannel channel,
                                       QList<ScheduledNotification> notifications) override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<AlarmReadiness> alarmReadiness() override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> openExactAlarmSettings() override;
    QCoro::Task<void> openFullScreenSettings() override;
};

}  // namespace tarvesk
