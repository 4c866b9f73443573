/*
 * Turns the running sessions into planned alerts and writes them to the notification service.
 * pushStopwatchAlerts gathers its inputs through watches, splits the plan into quiet notices and
 * alarms, and hands both lists to the shared AlertSchedule. That object holds one waiting plan and
 * one writing coroutine, so replace does not wait for the service to finish.
 */
#include "base/providers/sessions/stopwatch_alerts_provider.h"

#include "base/core/sessions/session_alerts.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sync/server_clock_provider.h"

#include <QDateTime>
#include <QDebug>

#include <exception>

namespace tarvesk {

AlertSchedule::AlertSchedule(std::shared_ptr<NotificationService> service)
    : service_(std::move(service)) {}

// Overwrites a plan that is still waiting: if B and then C arrive while A is being written, the
// loop goes from A straight to C.
void AlertSchedule::replace(QList<ScheduledNotification> quiet, QList<ScheduledNotification> alarms) {
    pending_ = Plan{std::move(quiet), std::move(alarms)};
    // writeAll sets writing_ before its first suspension, so a further replace finds it set and
    // starts no second writer.
    if (!writing_) writeAll();
}

QCoro::Task<void> AlertSchedule::writeAll() {
    // Holds the object across the suspensions; it must therefore be owned by a shared_ptr, as
    // alertScheduleOf makes it.
    const auto alive = shared_from_this();
    writing_ = true;
    while (pending_) {
        // Taken out before the awaits, so a plan set during the write is seen as a new one by the
        // loop.
        Plan plan = std::move(*pending_);
        pending_.reset();
        try {
            co_await service_->replaceScheduled(NotificationChannel::stopwatch, std::move(plan.quiet));
            co_await service_->replaceScheduled(NotificationChannel::alarm, std::move(plan.alarms));
        } catch (const std::exception& error) {
            // Alerts never reach the user as failures; the next plan tries again.
            qWarning().noquote() << "Session alerts could not be scheduled:" << error.what();
        } catch (...) {
            qWarning().noquote() << "Session alerts could not be scheduled";
        }
    }
    writing_ = false;
}

namespace detail {

std::shared_ptr<AlertSchedule> alertScheduleOf(Ref& ref) {
    return std::make_shared<AlertSchedule>(ref.watch(notificationServiceProvider));
}

bool pushStopwatchAlerts(Ref& ref) {
    const AsyncValue<QList<CookSession>> running = ref.watch(runningSessionsProvider);
    // A value that is still loading or comes with an error does not count; the existing schedule
    // then stays as it is.
    if (!running.hasValue() || running.isLoading() || running.hasError()) return false;

    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    const MachinesById machines = ref.watch(machinesByIdProvider);
    const TargetBook targets = ref.watch(currentTargetsProvider);
    const AppSettings settings = ref.watch(currentSettingsProvider);
    const std::optional<AppSession> session = ref.watch(appSessionProvider);
    const std::optional<QString> userId = session ? std::optional<QString>(session->userId) : std::nullopt;
    const QList<PlannedAlert> plan =
        SessionAlerts::plan(machines, clock->nowMs(), running.value(), settings, targets, userId);

    // Shown at the instant on the device's own clock.
    const auto on = [&](NotificationChannel channel, bool alarm) {
        QList<ScheduledNotification> list;
        for (const PlannedAlert& alert : plan) {
            if (isAlarm(alert.kind) != alarm) continue;
            // fireAt is in server time: a fireAt of 1,000,000 ms with an offset of 5,000 ms gives
            // 995,000 ms on the device.
            list.append(ScheduledNotification{alert.id(), channel, alert.title, alert.body,
                                              QDateTime::fromMSecsSinceEpoch(alert.fireAt - clock->offsetMs())});
        }
        return list;
    };
    // Handed over even when both lists are empty, so alerts planned earlier for sessions that have
    // ended are replaced too.
    ref.watch(alertScheduleProvider)
        ->replace(on(NotificationChannel::stopwatch, false), on(NotificationChannel::alarm, true));
    return true;
}

}  // namespace detail

}  // namespace tarvesk
