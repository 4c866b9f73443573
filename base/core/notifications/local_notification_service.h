#pragma once

#include "base/core/notifications/notification_service.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvesk {

// Makes the platform's notification service, once per process at start-up.
namespace LocalNotificationService {

// On this build the silent service.
QCoro::Task<std::shared_ptr<NotificationService>> create();

}  // namespace LocalNotificationService

}  // namespace tarvesk
