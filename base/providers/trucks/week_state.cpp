/*
 * Holds the date that decides which week is shown and the recent status writes of this device.
 * Navigation replaces the anchor date, and the selected week is derived from it and the week start
 * setting, so changing either moves the week.
 */
#include "base/providers/trucks/week_state.h"

#include "base/core/trucks/truck_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/sync/server_clock_provider.h"

namespace tarvesk {

namespace {

// The server clock decides the date, so a wrong device clock does not. It is read, not watched:
// the anchor stays where the user left it.
QDate calendarToday(Ref& ref) { return DateUtilsX::dateOnly(ref.read(serverClockProvider)->now()); }

}  // namespace

QDate WeekAnchorNotifier::build(Ref& ref) { return calendarToday(ref); }

// Seven days keep the weekday, so this lands in the adjacent week whatever day weeks start on.
QDate WeekAnchorNotifier::next() { return moveTo(DateUtilsX::addDays(state(), 7)); }

QDate WeekAnchorNotifier::previous() { return moveTo(DateUtilsX::addDays(state(), -7)); }

QDate WeekAnchorNotifier::goToToday() { return moveTo(calendarToday(ref())); }

QDate WeekAnchorNotifier::goTo(const QDate& day) { return moveTo(day); }

QDate WeekAnchorNotifier::moveTo(const QDate& day) {
    setState(day);
    return day;
}

void LocalStatusChangesNotifier::record(const QString& truckId) {
    const qint64 now = ref().read(serverClockProvider)->nowMs();
    QHash<QString, qint64> kept;
    const QHash<QString, qint64> current = state();
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (now - it.value() < kKeepMs) kept.insert(it.key(), it.value());
    }
    // Inserted last, so a truck already in the map gets the new time.
    kept.insert(truckId, now);
    setState(std::move(kept));
}

namespace detail {

QDate selectedWeekOf(Ref& ref) {
    const QDate anchor = ref.watch(weekAnchorProvider);
    const int weekStartDay = ref.watch(select(currentSettingsProvider, &AppSettings::weekStartDay));
    return TruckRules::weekStart(anchor, weekStartDay);
}

}  // namespace detail

}  // namespace tarvesk
