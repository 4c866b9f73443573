/*
 * Checks the stored trucks for things worth a notification and keeps the device's choice of which
 * alerts to show. runTruckAlerts collects its inputs from providers and submits them to the
 * session's TruckAlertChecks, whose drain loop passes one set at a time to check. A check replaces
 * the schedule of the trucks channel, then shows plan warnings not shown before, then status
 * changes since the previous comparison. The choices and the shown marks are kept in LocalState,
 * while the last seen statuses live in memory.
 */
#include "base/providers/trucks/truck_alerts_service.h"

#include "base/core/errors/logging.h"
#include "base/core/notifications/silent_notification_service.h"
#include "base/core/sessions/session_rules.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/status_book.h"
#include "base/core/trucks/truck_alerts.h"
#include "base/core/utils/date_utils_x.h"
#include "base/data/database/deliveries_dao.h"
#include "base/data/database/local_state.h"
#include "base/data/database/reference_dao.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/week_state.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tarvesk {

namespace {

const QString kMorningKey = QStringLiteral("truck_alerts.morning");
const QString kPlansKey = QStringLiteral("truck_alerts.plans");
const QString kStatusChangesKey = QStringLiteral("truck_alerts.status_changes");
const QString kAskedKey = QStringLiteral("truck_alerts.asked");
// Followed by the alert's key; a stored value under it means the warning was already handled on
// this device.
const QString kShownPrefix = QStringLiteral("truck_alert_shown.");

// A missing entry or any other text gives the fallback, so a choice that was never saved keeps its
// default.
bool flagOf(const std::optional<QString>& stored, bool fallback) {
    if (stored == QStringLiteral("1")) return true;
    if (stored == QStringLiteral("0")) return false;
    return fallback;
}

QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

ScheduledNotification notificationOf(const TruckAlert& alert, const QDateTime& now) {
    ScheduledNotification notification;
    notification.id = alert.id;
    notification.channel = NotificationChannel::trucks;
    notification.title = alert.title;
    notification.body = alert.body;
    // An alert without a time of its own takes the time of the check.
    notification.at = alert.at.value_or(now);
    return notification;
}

}  // namespace

QCoro::Task<TruckAlertPrefs> TruckAlertPrefsNotifier::build(Ref& ref) {
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    const AppDatabase db = co_await helper->database();
    TruckAlertPrefs prefs;
    // The fallbacks here must agree with the initial values in TruckAlertPrefs.
    prefs.morning = flagOf(co_await LocalState::read(db, kMorningKey), true);
    prefs.plans = flagOf(co_await LocalState::read(db, kPlansKey), true);
    prefs.statusChanges = flagOf(co_await LocalState::read(db, kStatusChangesKey), false);
    co_return prefs;
}

QCoro::Task<void> TruckAlertPrefsNotifier::save(TruckAlertPrefs prefs) {
    const auto alive = shared_from_this();
    const std::shared_ptr<DatabaseHelper> helper = ref().read(databaseHelperProvider);
    const AppDatabase db = co_await helper->database();
    co_await LocalState::write(db, kMorningKey, flagText(prefs.morning));
    co_await LocalState::write(db, kPlansKey, flagText(prefs.plans));
    co_await LocalState::write(db, kStatusChangesKey, flagText(prefs.statusChanges));
    // Published after the three writes, so a write that throws leaves the visible state as it was.
    setState(AsyncValue<TruckAlertPrefs>::data(prefs));
}

// Newer inputs replace those still waiting; a running drain picks them up on its next turn.
void TruckAlertChecks::submit(TruckAlertInputs inputs) {
    pending_ = std::move(inputs);
    if (running_) return;
    running_ = true;
    drain();  // runs on its own; it logs its failures
}

QCoro::Task<void> TruckAlertChecks::drain() {
    const auto alive = shared_from_this();
    while (pending_) {
        TruckAlertInputs inputs = std::move(*pending_);
        // Cleared before the check starts, so inputs submitted during it bring another turn of the
        // loop.
        pending_.reset();
        try {
            co_await check(std::move(inputs));
        } catch (...) {
            // A failed check ends here rather than leaving the loop, so running_ is still reset
            // and later inputs are checked.
            qCDebug(lcProviders).noquote() << "Truck alerts: " + describeFailure(std::current_exception());
        }
    }
    running_ = false;
}

QCoro::Task<void> TruckAlertChecks::check(TruckAlertInputs in) {
    const AppDatabase db = co_await in.database->database();
    // The mark is written before the request, so permission is asked for once per local database,
    // even when the request is declined or throws.
    if (!(co_await LocalState::read(db, kAskedKey))) {
        co_await LocalState::write(db, kAskedKey, QStringLiteral("1"));
        co_await in.notifications->requestPermission();
    }
    const std::shared_ptr<DatabaseHelper> helper = in.database;
    const ReferenceDao reference(databaseSourceOf(helper));
    const QList<Client> clients = co_await reference.clients();
    const QList<ClientPlan> plans = co_await reference.clientPlans();
    const StatusBook book(co_await reference.deliveryStatuses());

    const QDate today = SessionRules::productionDate(in.now, in.dayStartHour);
    const DayRange range = PlanRules::loadRange(plans, today, today);
    // Widens the plans' range to at least 31 days back and one day ahead: with today at 10 May it
    // starts no later than 9 April and ends no earlier than 11 May.
    const QDate first = std::min(range.first, DateUtilsX::addDays(today, -31));
    const QDate last = std::max(range.last, DateUtilsX::addDays(today, 1));
    const DeliveriesDao deliveries(databaseSourceOf(helper), ReferenceDao::deviceClock());
    const QList<Delivery> trucks = co_await deliveries.inRange(first, last);

    QList<ScheduledNotification> scheduled;
    if (in.prefs.morning) {
        for (const TruckAlert& alert : TruckAlerts::morning(clients, trucks, in.now, in.dayStartHour, book)) {
            scheduled.append(notificationOf(alert, in.now));
        }
    }
    // Always: switching the summaries off removes the ones scheduled before.
    co_await in.notifications->replaceScheduled(NotificationChannel::trucks, scheduled);

    if (in.prefs.plans) {
        const QList<TruckAlert> warnings = TruckAlerts::plans(clients, trucks, plans, book, today, in.defaultTons);
        for (const TruckAlert& alert : warnings) {
            const QString key = kShownPrefix + alert.key;
            if (co_await LocalState::read(db, key)) continue;
            // Marked before it is shown, so a show that throws does not bring the same warning
            // back at the next check. The date is stored as the value, but the test above looks
            // only at whether there is one.
            co_await LocalState::write(db, key, DateUtilsX::toIsoDate(today));
            co_await in.notifications->show(notificationOf(alert, in.now));
        }
    }

    QHash<QString, QString> present;
    for (const Delivery& truck : trucks) present.insert(truck.id, truck.statusId);
    // The baseline moves on even while status changes are switched off, so switching them on later
    // does not report old changes. The first comparison has no previous state and reports nothing.
    // A check that throws before this line keeps the old baseline for the next one.
    const std::optional<QHash<QString, QString>> previous = std::exchange(seen_, present);
    if (in.prefs.statusChanges && previous) {
        const QList<TruckAlert> changes = TruckAlerts::statusChanges(*previous, in.changedHere, clients, trucks, book);
        for (const TruckAlert& alert : changes) co_await in.notifications->show(notificationOf(alert, in.now));
    }
}

namespace detail {

bool runTruckAlerts(Ref& ref) {
    const AsyncValue<TruckAlertPrefs> prefs = ref.watch(truckAlertPrefsProvider);
    // The preferences are watched first, so this runs again once they have loaded.
    if (!prefs.hasValue()) return false;
    const std::shared_ptr<NotificationService> notifications = ref.watch(notificationServiceProvider);
    // No check runs with the silent service, so permission is not requested and no warning gets
    // marked as shown through it.
    if (std::dynamic_pointer_cast<SilentNotificationService>(notifications)) return false;

    // Watched for its effect alone: a new revision of these tables runs this function again.
    ref.watch(tableRevisionProvider(QStringLiteral("deliveries,clients,client_plans,delivery_statuses")));
    const QHash<QString, qint64> localChanges = ref.watch(localStatusChangesProvider);
    TruckAlertInputs inputs;
    inputs.database = ref.watch(databaseHelperProvider);
    inputs.dayStartHour = ref.watch(select(currentSettingsProvider, &AppSettings::productionDayStartHour));
    inputs.defaultTons = ref.watch(select(currentSettingsProvider, &AppSettings::truckTons));
    inputs.now = ref.watch(serverClockProvider)->now();
    inputs.notifications = notifications;
    inputs.prefs = prefs.value();
    for (auto it = localChanges.cbegin(); it != localChanges.cend(); ++it) inputs.changedHere.insert(it.key());
    // Read rather than watched, because the object is only called here and is no input of the
    // check.
    ref.read(truckAlertChecksProvider)->submit(std::move(inputs));
    return true;
}

}  // namespace detail

}  // namespace tarvesk
