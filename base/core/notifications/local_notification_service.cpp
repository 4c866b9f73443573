/*
 * Gives each caller a fresh silent service, from a coroutine that waits for nothing before it
 * finishes.
 */
#include "base/core/notifications/local_notification_service.h"

#include "base/core/notifications/silent_notification_service.h"

namespace tarvesk {

QCoro::Task<std::shared_ptr<NotificationService>> LocalNotificationService::create() {
    co_return std::make_shared<SilentNotificationService>();
}

}  // namespace tarvesk
