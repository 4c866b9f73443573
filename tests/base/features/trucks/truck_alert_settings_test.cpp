/*
 * Drives the truck alert dialog over a session's local database: one switch is planted as stored,
 * the dialog is opened from a coroutine, one switch is clicked, and the result is checked both in
 * the stored keys and in the preferences provider. Dialog and saves complete on the event loop, so
 * the test spins until an effect shows before it reads what depends on it.
 */
#include "base/features/trucks/truck_alert_settings.h"
#include "base/data/database/local_state.h"
#include "base/features/widgets/switch_row.h"
#include "tests/base/features/ui_support.h"
#include "tests/base/providers/trucks/trucks_session.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

namespace tarvesk {
namespace {

class TruckAlertSettingsTest : public test::TrucksSession {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    std::optional<QString> stored(const QString& key) { return test::await(LocalState::read(AppDatabase(*db_), key)); }
};

TEST_F(TruckAlertSettingsTest, ShowsTheStoredSwitchesAndSavesAllThreeOnEachChange) {
    // Written before open() so that the session starts with it. Morning and plans are not planted
    // here, yet are expected on below.
    test::await(LocalState::write(AppDatabase(*db_), "truck_alerts.status_changes", "1"));
    open();
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.show();
    bool closed = false;
    // A named lambda, because the suspended coroutine reads its captures through the closure,
    // which must outlive the open dialog.
    auto run = [&]() -> QCoro::Task<void> {
        co_await showTruckAlertSettings(&window, container());
        closed = true;
    };
    auto task = run();
    ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>("TruckAlertSettings") != nullptr; }));
    QDialog* dialog = test::shownDialog<QDialog>("TruckAlertSettings");
    auto* morning = test::child<SwitchRow>(dialog, "MorningSwitch");
    auto* plans = test::child<SwitchRow>(dialog, "PlansSwitch");
    auto* changes = test::child<SwitchRow>(dialog, "StatusChangesSwitch");
    ASSERT_TRUE(test::spinUntil([&] { return morning->isVisible(); }));
    EXPECT_TRUE(morning->isChecked());
    EXPECT_TRUE(plans->isChecked());
    EXPECT_TRUE(changes->isChecked());
    EXPECT_FALSE(test::child<QWidget>(dialog, "PrefsLoading")->isVisible());

    // The switches came in after the dialog showed: their layout runs from the event loop.
    EXPECT_TRUE(test::spinUntil([&] { return test::clippedTexts(dialog).isEmpty(); }, 2000))
        << test::clippedTexts(dialog).join(" | ").toStdString();
    test::saveScreen(dialog, "truck_alert_settings.png");

    QTest::mouseClick(plans, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return stored("truck_alerts.plans") == "0"; }));
    // Morning was neither planted nor clicked, so a stored "1" shows that the click on plans wrote
    // the other switches too.
    EXPECT_EQ(stored("truck_alerts.morning"), "1");
    EXPECT_EQ(stored("truck_alerts.status_changes"), "1");
    EXPECT_EQ(container().read(truckAlertPrefsProvider).value(), (TruckAlertPrefs{true, false, true}));

    QTest::mouseClick(test::child<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
    EXPECT_TRUE(test::spinUntil([&] { return closed; }));
}

}  // namespace
}  // namespace tarvesk
