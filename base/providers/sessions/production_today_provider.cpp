#include "base/providers/sessions/production_today_provider.h"

#include "base/core/sessions/session_rules.h"
#include "base/core/trucks/truck_alerts.h"
#include "base/core/utils/delete_later.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/sync/server_clock_provider.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace tarvesk::detail {

namespace {

// The wait is cut into pieces of at most a minute: a timer does not count time the machine slept, and
// the clock's offset may be measured anew meanwhile.
constexpr qint64 kLongestWaitMs = 60 * 1000;

}  // namespace

QDate buildProductionToday(Ref& ref) {
    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    const int startHour = ref.watch(currentSettingsProvider).productionDayStartHour;
    const QDate today = SessionRules::productionDate(clock->now(), startHour);

    // Released later from the event loop: the rebuild that drops it starts inside its own timeout.
    const std::shared_ptr<QTimer> timer(new QTimer, DeleteLater{});
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto arm = [timer = std::weak_ptr<QTimer>(timer), clock, startHour] {
        const std::shared_ptr<QTimer> alive = timer.lock();
        if (!alive) return;
        const QDateTime now = clock->now();
        const qint64 untilNextDay = now.msecsTo(TruckAlerts::nextDayStart(now, startHour));
        alive->start(static_cast<int>(std::clamp<qint64>(untilNextDay + 1, 1, kLongestWaitMs)));
    };
    QObject::connect(timer.get(), &QTimer::timeout, [ref, clock, startHour, today, arm]() mutable {
        if (SessionRules::productionDate(clock->now(), startHour) != today) {
            ref.invalidateSelf();
        } else {
            arm();
        }
    });
    arm();
    ref.onDispose([timer] { timer->stop(); });
    return today;
}

}  // namespace tarvesk::detail
