#pragma once

#include "base/core/notifications/notification_service.h"
#include "base/core/state/provider.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <memory>
#include <optional>

namespace tarvesk {

// Hands the alert plans of the running sessions to the notification service, one plan after the other:
// a plan is written only once the previous one is, and plans that arrive meanwhile collapse into the
// newest, so an older plan never lands over a newer one.
class AlertSchedule : public std::enable_shared_from_this<AlertSchedule> {
public:
    explicit AlertSchedule(std::shared_ptr<NotificationService> service);

    // Replaces the quiet notices of the stopwatch channel, then the alarms of the alarm channel.
    void replace(QList<ScheduledNotification> quiet, QList<ScheduledNotification> alarms);
    // The plans handed over so far have all been written (or failed).
    bool isIdle() const { return !writing_; }

private:
    struct Plan {
        QList<ScheduledNotification> quiet;
        QList<ScheduledNotification> alarms;
    };
    QCoro::Task<void> writeAll();

    std::shared_ptr<NotificationService> service_;
    std::optional<Plan> pending_;
    bool writing_ = false;
};

namespace detail {
std::shared_ptr<AlertSchedule> alertScheduleOf(Ref& ref);
bool pushStopwatchAlerts(Ref& ref);
}  // namespace detail

// The session's alert writer for the notification service it uses.
inline const auto alertScheduleProvider =
    Provider<std::shared_ptr<AlertSchedule>>("alertSchedule", &detail::alertScheduleOf);

// While watched, plans the alerts of the running sessions whenever the running list, the server clock,
// the machines, the usual times, the settings or the session change, and replaces the whole schedule of
// the stopwatch and alarm channels with the plan. It does not follow the one-second ticker, and does
// nothing while the running list has no value. Its value says whether a plan was handed over.
inline const auto stopwatchAlertsProvider =
    Provider<bool>("stopwatchAlerts", &detail::pushStopwatchAlerts).autoDispose();

}  // namespace tarvesk
