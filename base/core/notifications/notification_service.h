#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvesk {

// Each channel's scheduled notifications are replaced as a whole.
enum class NotificationChannel {
    stopwatch,  // cook-session phase alerts
    alarm,      // the alarm-style alert and its test
    trucks,     // truck alerts
};

struct ScheduledNotification {
    int id = 0;  // given by the callers, unique among the planned alerts
    NotificationChannel channel = NotificationChannel::stopwatch;
    QString title;
    QString body;
    QDateTime at;  // local date and time to show it
};

struct AlarmReadiness {
    bool supported = false;      // the platform can ring alarms at all
    bool notifications = false;  // notifications are allowed
    bool exactAlarms = false;    // exact-time alarms are allowed

    friend bool operator==(const AlarmReadiness&, const AlarmReadiness&) = default;
};

// Operating-system notifications. Callers plan what to notify and when; the service only delivers.
class NotificationService {
public:
    virtual ~NotificationService() = default;

    // Shows the notification now.
    virtual QCoro::Task<void> show(ScheduledNotification notification) = 0;
    // Afterwards exactly the given notifications are scheduled on the channel (none for an empty list).
    virtual QCoro::Task<void> replaceScheduled(NotificationChannel channel,
                                               QList<ScheduledNotification> notifications) = 0;
    // Whether permission was granted.
    virtual QCoro::Task<bool> requestPermission() = 0;
    virtual QCoro::Task<AlarmReadiness> alarmReadiness() = 0;
    // Whether notifications are already allowed.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Open the platform's setting for exact-time alarms, and for full-screen notifications.
    virtual QCoro::Task<void> openExactAlarmSettings() = 0;
    virtual QCoro::Task<void> openFullScreenSettings() = 0;
};

}  // namespace tarvesk
