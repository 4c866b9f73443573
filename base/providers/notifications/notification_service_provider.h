#pragma once

#include "base/core/notifications/notification_service.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/core/state/provider.h"

#include <memory>

namespace tarvesk {

// The notification service; outside a session the silent one, in a session the one start-up made (the
// sign-in gate overrides it).
inline const auto notificationServiceProvider = Provider<std::shared_ptr<NotificationService>>(
    "notificationService",
    [](Ref&) -> std::shared_ptr<NotificationService> { return std::make_shared<SilentNotificationService>(); });

}  // namespace tarvesk
