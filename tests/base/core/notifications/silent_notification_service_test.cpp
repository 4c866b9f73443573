/*
 * Calls each operation of the silent notification service and waits for it to finish, then checks
 * that no permission and no alarm capability is reported. A second test creates the local service
 * through its factory and expects the silent one on this build.
 */
#include "base/core/notifications/silent_notification_service.h"
#include "base/core/notifications/local_notification_service.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(SilentNotificationService, GrantsNothingAndDeliversNothing) {
    SilentNotificationService service;
    // The time lies a minute ahead, so the alarm is not already due when it is passed in.
    const ScheduledNotification alarmTest{2147483632, NotificationChannel::alarm, QStringLiteral("t"),
                                          QStringLiteral("b"), QDateTime::currentDateTime().addSecs(60)};
    test::await(service.show(alarmTest));
    test::await(service.replaceScheduled(NotificationChannel::trucks, {alarmTest}));
    // An empty list is a valid argument as well.
    test::await(service.replaceScheduled(NotificationChannel::stopwatch, {}));
    test::await(service.openExactAlarmSettings());
    test::await(service.openFullScreenSettings());
    EXPECT_FALSE(test::await(service.requestPermission()));
    EXPECT_FALSE(test::await(service.hasPermission()));
    EXPECT_EQ(test::await(service.alarmReadiness()), (AlarmReadiness{false, false, false}));
}

TEST(LocalNotificationService, IsTheSilentServiceOnThisBuild) {
    const std::shared_ptr<NotificationService> service = test::await(LocalNotificationService::create());
    ASSERT_NE(service, nullptr);
    // create() returns the general interface, so the cast is what reveals the concrete type.
    EXPECT_NE(dynamic_cast<const SilentNotificationService*>(service.get()), nullptr);
}

}  // namespace
}  // namespace tarvesk
