#pragma once

#include "base/core/state/provider.h"

#include <QDate>
#include <QHash>
#include <QString>

namespace tarvesk {

// Which week the trucks screen shows: the week that holds the anchor date.
class WeekAnchorNotifier : public Notifier<QDate> {
public:
    QDate build(Ref& ref);

    QDate next();
    QDate previous();
    QDate goToToday();
    QDate goTo(const QDate& day);

private:
    QDate moveTo(const QDate& day);
};

// Truck id -> when this device last wrote its status (server-corrected ms). The alerts leave these
// trucks out of "status changed" notifications for 30 minutes.
class LocalStatusChangesNotifier : public Notifier<QHash<QString, qint64>> {
public:
    static constexpr qint64 kKeepMs = 30 * 60 * 1000;

    QHash<QString, qint64> build(Ref&) { return {}; }
    // Drops entries kKeepMs old or older, then stamps the truck; the map is replaced whole.
    void record(const QString& truckId);
};

namespace detail {
QDate selectedWeekOf(Ref& ref);
}  // namespace detail

inline const auto weekAnchorProvider = NotifierProvider<WeekAnchorNotifier>("weekAnchor");
// The first day of the shown week.
inline const auto selectedWeekProvider = Provider<QDate>("selectedWeek", &detail::selectedWeekOf);
inline const auto localStatusChangesProvider = NotifierProvider<LocalStatusChangesNotifier>("localStatusChanges");

}  // namespace tarvesk
