#pragma once

#include "base/core/notifications/notification_service.h"
#include "base/core/state/provider.h"
#include "base/data/database/database_helper.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tarvesk {

// Which truck alerts this device shows; kept in the local database, never synced.
struct TruckAlertPrefs {
    bool morning = true;         // morning and late-truck summaries
    bool plans = true;           // plan warnings
    bool statusChanges = false;  // status changes made by others

    bool operator==(const TruckAlertPrefs&) const = default;
};

class TruckAlertPrefsNotifier : public AsyncNotifier<TruckAlertPrefs> {
public:
    QCoro::Task<TruckAlertPrefs> build(Ref& ref);
    QCoro::Task<void> save(TruckAlertPrefs prefs);
};

// What one check works from, taken when its inputs changed.
struct TruckAlertInputs {
    std::shared_ptr<DatabaseHelper> database;
    std::shared_ptr<NotificationService> notifications;
    TruckAlertPrefs prefs;
    QSet<QString> changedHere;
    QDateTime now;
    int dayStartHour = 7;
    double defaultTons = 0;
};

// Runs the checks of one session one at a time: inputs that arrive while a check runs are kept (the
// latest only) and checked once it ends, so no warning is shown twice and no older schedule wins.
class TruckAlertChecks : public std::enable_shared_from_this<TruckAlertChecks> {
public:
    void submit(TruckAlertInputs inputs);
    bool isRunning() const { return running_; }

private:
    QCoro::Task<void> drain();
    QCoro::Task<void> check(TruckAlertInputs inputs);

    std::optional<TruckAlertInputs> pending_;
    // Truck id -> status id at the latest check; none before the session's first.
    std::optional<QHash<QString, QString>> seen_;
    bool running_ = false;
};

namespace detail {
bool runTruckAlerts(Ref& ref);
}  // namespace detail

inline const auto truckAlertPrefsProvider = AsyncNotifierProvider<TruckAlertPrefsNotifier>("truckAlertPrefs");
// One per session, kept for the whole session.
inline const auto truckAlertChecksProvider = Provider<std::shared_ptr<TruckAlertChecks>>(
    "truckAlertChecks", [](Ref&) { return std::make_shared<TruckAlertChecks>(); });
// Watched while the trucks screen is shown: checks now and whenever an input changes. Its value says
// whether a check was asked for.
inline const auto truckAlertsProvider = Provider<bool>("truckAlerts", &detail::runTruckAlerts).autoDispose();

}  // namespace tarvesk
