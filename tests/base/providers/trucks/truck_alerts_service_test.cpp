/*
 * Runs the truck alerts over a database and a recording notification service. A change of tables
 * or preferences starts a check, which compares the deliveries with what the previous check
 * stored, shows plan warnings and status changes, and replaces the schedule of morning summaries.
 * Checks run in the background, so the tests wait on the count of replacements. The recorder keeps
 * its totals across checks and across a reopened database, so an alert told twice would show up as
 * a higher count.
 */
#include "base/providers/trucks/truck_alerts_service.h"
#include "base/core/trucks/truck_alerts.h"
#include "base/data/database/local_state.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "tests/base/providers/trucks/trucks_session.h"
#include "tests/support/recording_notification_service.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvesk {
namespace {

const QString kTables = QStringLiteral("deliveries,clients,client_plans,delivery_statuses");

// The id tells the kind of a notification: 7100 to 7899 is a plan warning, 7900 to 7998 a status
// change, both ends included. The ranges must not overlap, or one notification would count as
// both.
bool isStatusChange(const ScheduledNotification& n) { return n.id >= 7900 && n.id <= 7998; }
bool isPlanWarning(const ScheduledNotification& n) { return n.id >= 7100 && n.id <= 7899; }

// Ahmed's trucks plan of 2 for March is exceeded by 3 trucks; "now" is 2026-03-11 10:00.
class TruckAlertsServiceTest : public test::TrucksSession {
protected:
    void SetUp() override {
        TrucksSession::SetUp();
        plantStatuses();
        ahmed_ = client(QString::fromUtf8("أحمد"), 1);
        plan(ahmed_, "trucks", 2, "2026-03-01");
        // Three finished trucks on 2, 3 and 4 March, then one for tomorrow at index 3, which the
        // tests use for status changes.
        for (int n = 0; n < 3; ++n) trucks_.append(truck(ahmed_, "2026-03-0" + QString::number(n + 2), "s-done"));
        trucks_.append(truck(ahmed_, "2026-03-12", "s-new"));
    }

    ProviderContainer& openWith(std::shared_ptr<NotificationService> service) {
        return open({notificationServiceProvider.overrideWithValue(std::move(service))});
    }
    // Watches the alerts as the trucks screen does, and waits for the check to end. The prefs and the
    // tables' first revision arrive from the database thread, each starting a check of its own: the wait
    // is for the check that had them both.
    void watchAlerts() {
        subscription_ = container().listen(truckAlertsProvider, [](bool) {});
        ASSERT_TRUE(test::spinUntil([&] { return container().read(truckAlertPrefsProvider).hasValue(); }));
        if (!container().read(truckAlertsProvider)) return;  // the silent service: no check at all
        ASSERT_TRUE(test::spinUntil([&] { return container().read(tableRevisionProvider(kTables)).hasValue(); }));
        container().read(truckAlertsProvider);  // the rebuild its first revision asked for
        settle();
    }
    // Waits until no check runs. Right after a change the new check may not have begun, and idle
    // alone would pass at once, so callers give the count the recorder must reach; a check adds
    // one replacement. The default -1 leaves the count out.
    void settle(int replacements = -1) {
        const auto checks = container().read(truckAlertChecksProvider);
        ASSERT_TRUE(test::spinUntil(
            [&] { return !checks->isRunning() && (replacements < 0 || recorder_->replacements >= replacements); }));
    }
    std::optional<QString> stored(const QString& key) { return test::await(LocalState::read(AppDatabase(*db_), key)); }
    int shownOf(bool (*kind)(const ScheduledNotification&)) {
        return static_cast<int>(std::count_if(recorder_->shown.cbegin(), recorder_->shown.cend(), kind));
    }

    std::shared_ptr<test::RecordingNotificationService> recorder_ =
        std::make_shared<test::RecordingNotificationService>();
    Subscription subscription_;
    QString ahmed_;
    QStringList trucks_;
};

TEST_F(TruckAlertsServiceTest, AnotherDevicesChangeIsToldAndALocalOneWithinHalfAnHourIsNot) {
    openWith(recorder_);
    // The three flags are morning, plans and status changes, here all on before the watch begins.
    test::await(container().read(truckAlertPrefsProvider.notifier())->save({true, true, true}));
    watchAlerts();
    // The first check records the statuses only; the summary of tomorrow's truck is scheduled.
    EXPECT_EQ(shownOf(isStatusChange), 0);
    EXPECT_EQ(recorder_->permissionRequests, 1);
    ASSERT_EQ(recorder_->scheduled.value(NotificationChannel::trucks).size(), 1);
    EXPECT_EQ(recorder_->scheduled.value(NotificationChannel::trucks).first().at,
              QDateTime(QDate(2026, 3, 12), QTime(7, 0)));

    const int replacements = recorder_->replacements;
    exec("UPDATE deliveries SET status_id = 's-loading' WHERE id = ?", {trucks_[3]});  // as replication brings it
    settle(replacements + 1);
    EXPECT_EQ(shownOf(isStatusChange), 1);

    const Delivery mine = test::await(container().future(truckWeekProvider)).cell(ahmed_, QDate(2026, 3, 12)).first();
    // Set through the notifier, so the check knows the change as this device's own; the SQL update
    // above left no such mark. The truck goes from loading to done, yet the total stays 1.
    test::await(container().read(truckWeekProvider.notifier())->setStatus(mine, "s-done", 9.0));
    settle(replacements + 2);
    EXPECT_EQ(shownOf(isStatusChange), 1);
}

TEST_F(TruckAlertsServiceTest, WithEverythingOffAChecksStillClearsTheScheduleAndRecordsTheStatuses) {
    recorder_->scheduled.insert(NotificationChannel::trucks, {ScheduledNotification{}});  // from an earlier run
    openWith(recorder_);
    const auto prefs = container().read(truckAlertPrefsProvider.notifier());
    test::await(prefs->save({false, false, false}));
    watchAlerts();
    EXPECT_TRUE(recorder_->scheduled.value(NotificationChannel::trucks).isEmpty());
    EXPECT_TRUE(recorder_->shown.isEmpty());

    const int replacements = recorder_->replacements;
    // The status changes while its alert is off. The check still stores the new status, so turning
    // the alert on below finds nothing to tell.
    exec("UPDATE deliveries SET status_id = 's-loading' WHERE id = ?", {trucks_[3]});
    settle(replacements + 1);
    test::await(prefs->save({false, false, true}));
    settle(replacements + 2);
    // Compared with the latest check, not the first: that change was seen already.
    EXPECT_EQ(shownOf(isStatusChange), 0);
    // Now the stored status is loading and the alert is on, so this move to done is told.
    exec("UPDATE deliveries SET status_id = 's-done' WHERE id = ?", {trucks_[3]});
    settle(replacements + 3);
    EXPECT_EQ(shownOf(isStatusChange), 1);
}

TEST_F(TruckAlertsServiceTest, APlanWarningIsShownOnceEvenAfterTheDatabaseIsReopened) {
    openWith(recorder_);
    watchAlerts();
    EXPECT_EQ(shownOf(isPlanWarning), 1);
    subscription_ = {};
    reopen({notificationServiceProvider.overrideWithValue(recorder_)});
    watchAlerts();
    EXPECT_EQ(shownOf(isPlanWarning), 1);
    EXPECT_EQ(recorder_->permissionRequests, 1);  // once per local database
    EXPECT_EQ(recorder_->replacements, 2);  // each session once: the tables' first revision comes with the opening
}

TEST_F(TruckAlertsServiceTest, TheSilentServiceReadsAndWritesNothing) {
    // No service is put in, so the silent one applies: the watch gives false and watchAlerts
    // returns early.
    open();
    watchAlerts();
    test::spin(50);
    EXPECT_FALSE(container().read(truckAlertsProvider));
    EXPECT_FALSE(stored("truck_alerts.asked").has_value());
    // Covers the asked mark as well as the three preferences, since their keys share the same
    // beginning.
    EXPECT_EQ(TrucksSession::count("SELECT count(*) FROM local_state WHERE id LIKE 'truck_alert%'"), 0);
}

TEST_F(TruckAlertsServiceTest, PrefsReadOnlyOneAndZeroAndSaveThemAsSuch) {
    // Anything but 1 or 0 falls back to the default: "yes" leaves plans on, "on" leaves status
    // changes off. The stored 0 turns morning off.
    test::await(LocalState::write(AppDatabase(*db_), "truck_alerts.plans", "yes"));
    test::await(LocalState::write(AppDatabase(*db_), "truck_alerts.status_changes", "on"));
    test::await(LocalState::write(AppDatabase(*db_), "truck_alerts.morning", "0"));
    open();
    EXPECT_EQ(test::await(container().future(truckAlertPrefsProvider)), (TruckAlertPrefs{false, true, false}));
    test::await(container().read(truckAlertPrefsProvider.notifier())->save({true, false, true}));
    EXPECT_EQ(stored("truck_alerts.morning"), "1");
    EXPECT_EQ(stored("truck_alerts.plans"), "0");
    EXPECT_EQ(stored("truck_alerts.status_changes"), "1");
    EXPECT_EQ(container().read(truckAlertPrefsProvider).value(), (TruckAlertPrefs{true, false, true}));
}

TEST_F(TruckAlertsServiceTest, OverlappingChecksRunOneAtATimeAndEndWithTheLatestInputs) {
    // The delay keeps the first check busy while the next two are submitted. The second is dropped
    // in favour of the third, so three calls make two checks.
    recorder_->delayMs = 40;
    openWith(recorder_);
    const auto checks = container().read(truckAlertChecksProvider);
    TruckAlertInputs inputs;
    inputs.database = helper_;
    inputs.notifications = recorder_;
    inputs.now = QDateTime(QDate(2026, 3, 11), QTime(10, 0));
    inputs.defaultTons = 8.5;
    checks->submit(inputs);
    checks->submit(inputs);
    inputs.prefs.morning = false;  // the latest inputs: no summaries
    checks->submit(inputs);
    ASSERT_TRUE(test::spinUntil([&] { return !checks->isRunning(); }));

    EXPECT_EQ(recorder_->replacements, 2);  // the first check, then one with the latest inputs
    EXPECT_TRUE(recorder_->scheduled.value(NotificationChannel::trucks).isEmpty());
    // Two checks ran, but the second found the warning already shown.
    EXPECT_EQ(shownOf(isPlanWarning), 1);
}

}  // namespace
}  // namespace tarvesk
