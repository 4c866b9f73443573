// Two devices on the real local backend over the demo plant: a supervisor loads a late truck on one, and
// the manager's month dashboard on the other shows the new tons and value while the shell's trucks badge
// drops by one.
#include "base/core/utils/fmt.h"
#include "base/data/database/database_helper.h"
#include "base/data/database/deliveries_dao.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/dashboard/dashboard_screen.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/navigation_destination.h"
#include "base/features/shell/shell_navigation.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_providers.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Given to both devices' sessions, the supervisor's too. What tells the two apart is the user each
// device signed in as.
QSet<QString> managerAccess() {
    return {u"core"_s,   u"dashboard"_s, u"trucks"_s, u"operations"_s,
            u"export"_s, u"review"_s,    u"manage"_s, u"module_finance"_s};
}

// A device's session over its own replicated database, as the manager of the admin application.
struct DeviceSession {
    // Members are initialised in the order they are declared, so `helper` has to stay above
    // `container`, whose overrides copy it. The device is held by reference and must outlive the
    // session.
    explicit DeviceSession(test::Device& device)
        : helper(std::make_shared<DatabaseHelper>(AppDatabase(device.database()), QList<LocalTable>{})),
          container({activeSyncProvider.overrideWithValue(&device.database()),
                     databaseHelperProvider.overrideWithValue(helper),
                     appSessionProvider.overrideWithValue(
                         AppSession{*device.backend().currentUserId(), u"admin"_s, u"1.0.0"_s}),
                     accessProvider.overrideWithValue(managerAccess())}) {}

    std::shared_ptr<DatabaseHelper> helper;
    ProviderContainer container;
};

// Each test gets its own backend and folder, so the truck loaded here cannot change the counts
// another test starts from.
class DashboardTwoDevicesTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    // Returns as soon as the connection is started, without waiting for the first sync; the caller
    // waits with `allSynced`. The name picks the database file, the user picks the account.
    std::unique_ptr<test::Device> connectedDevice(const QString& name, const QString& user) {
        auto made = std::make_unique<test::Device>(path(name + u".sqlite"_s), server_.url(), user);
        made->connect();
        return made;
    }

    test::LocalBackend server_;
};

// Gives the value of the first visible figure with this label, or an empty string when there is
// none. The waits below use the empty string as "not on the screen yet".
QString figure(const QWidget* root, const QString& label) {
    for (const DashboardFigure* found : root->findChildren<DashboardFigure*>()) {
        if (found->isVisibleTo(root) && found->label() == label) return found->value();
    }
    return {};
}

TEST_F(DashboardTwoDevicesTest, ATruckLoadedOnOneDeviceMovesTheOthersDashboard) {
    auto manager = connectedDevice(u"manager"_s, u"manager"_s);
    auto supervisor = connectedDevice(u"supervisor"_s, u"supervisor"_s);
    ASSERT_TRUE(test::allSynced({manager.get(), supervisor.get()}));
    // The sessions are declared after the devices, so they are destroyed before the databases they
    // point to.
    DeviceSession a(*manager);
    DeviceSession b(*supervisor);

    a.container.read(statsRangeProvider.notifier())->set(StatsRange::month);
    AppShell shell(a.container);
    shell.setLayoutDirection(Qt::RightToLeft);
    shell.resize(1200, 1400);
    shell.show();
    auto* dashboard = test::child<DashboardScreen>(&shell, u"DashboardScreen"_s);
    // Taken by position: the test relies on the trucks being the second destination. Looked up on
    // each call, so it reads the badge as it is at that moment.
    const auto trucksBadge = [&] { return shell.navigation()->destinations().at(1)->badgeText(); };
    // No late truck left shows no badge at all, not a zero.
    const auto badgeOf = [](qsizetype late) { return late > 0 ? QString::number(late) : QString(); };
    // Empty while the statistics are still loading, so each dereference below comes after a wait
    // that has seen a value.
    const auto monthStats = [&] { return a.container.read(truckStatsProvider(StatsRange::month)).valueOrNull(); };
    const QString tonsLabel = u"طن محمّل"_s;
    const QString valueLabel = u"قيمة المحمّل (جنيه)"_s;

    // Waits for three things: today's statistics with at least one late truck, the month's
    // statistics, and the tons figure on the screen. The copies taken next, and the choice of a
    // truck, depend on them.
    ASSERT_TRUE(manager->waitFor([&] {
        const auto today = a.container.read(truckStatsProvider(StatsRange::today)).valueOrNull();
        return today && !today->late.isEmpty() && monthStats() && !figure(dashboard, tonsLabel).isEmpty();
    }));
    // Copies, not references: they must keep the numbers from before the change while the
    // providers move on.
    const TruckStats before = *a.container.read(truckStatsProvider(StatsRange::today)).valueOrNull();
    const TruckStats monthBefore = *monthStats();
    ASSERT_EQ(trucksBadge(), badgeOf(before.late.size()));
    EXPECT_EQ(figure(dashboard, tonsLabel), Fmt::amount(monthBefore.tonsLoaded()));

    // The newest late truck of this month, loaded with 10 t on the supervisor's device. Its client's plan
    // (or its own price) values it.
    const QDate monthStart = a.container.read(statsSpanProvider(StatsRange::month)).first;
    std::optional<Delivery> chosen;
    // Later matches replace earlier ones, so the last late truck dated on or after the first of
    // the month is taken. One from the month before would lower the badge but add nothing to the
    // month's tons.
    for (const Delivery& truck : before.late) {
        if (truck.scheduledDate >= monthStart) chosen = truck;
    }
    ASSERT_TRUE(chosen.has_value());
    const StatusBook statuses = a.container.read(statusBookProvider);
    // The id is looked up by its final flag and not written here, so the test does not depend on
    // the demo plant's ids. With several final statuses the last one is used.
    QString done;
    for (const DeliveryStatus& status : statuses.statuses()) {
        if (status.isFinal && status.id) done = *status.id;
    }
    const std::shared_ptr<DeliveriesDao> dao = b.container.read(deliveriesDaoProvider);
    // Written to the supervisor's own database only. From there it has to travel through the
    // backend to the manager's, and that trip is what the next wait covers.
    test::await(dao->setStatus(chosen->id, done, 10.0));

    // Going from 120 t to 130 t passes the test 130 > 129.99; the margin of 0.01 keeps rounding in
    // the sum from failing it. The label is compared as well, since the provider can have the new
    // sum before the card shows it.
    ASSERT_TRUE(manager->waitFor(
        [&] {
            const auto now = monthStats();
            return now && now->tonsLoaded() > monthBefore.tonsLoaded() + 9.99 &&
                   figure(dashboard, tonsLabel) == Fmt::amount(now->tonsLoaded());
        },
        20000));
    const TruckStats monthAfter = *monthStats();
    EXPECT_DOUBLE_EQ(monthAfter.tonsLoaded(), monthBefore.tonsLoaded() + 10.0);
    // A strict increase also proves that the chosen truck has a price: without one the tons would
    // grow and the value would not.
    EXPECT_GT(monthAfter.value(), monthBefore.value());
    EXPECT_EQ(figure(dashboard, valueLabel), Fmt::amount(monthAfter.value()));
    // The badge may follow later than the figures, so it gets a wait of its own. Of 3 late trucks
    // 2 must remain; if there was just 1, the expected text is empty, not "0".
    ASSERT_TRUE(manager->waitFor([&] { return trucksBadge() == badgeOf(before.late.size() - 1); }));
}

}  // namespace
}  // namespace tarvesk
