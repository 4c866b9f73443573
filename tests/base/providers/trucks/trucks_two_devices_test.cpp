/*
 * Two simulated devices, each with its own database file and user, work against one local server,
 * and what the first writes must reach the second through it. The test adds two trucks on the
 * first device, copies their week into the next, and waits until the second device shows the same
 * list. It then reads the history of one copied truck on the second device, down to the name
 * behind the change. Nothing passes between the two sessions directly, so each check on the second
 * device depends on a sync having arrived.
 */
#include "base/data/database/database_helper.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/reference/display_names_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "base/providers/trucks/week_state.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// A device's session state over its own replicated database.
struct DeviceSession {
    explicit DeviceSession(test::Device& device)
        : helper(std::make_shared<DatabaseHelper>(AppDatabase(device.database()), QList<LocalTable>{})),
          container({activeSyncProvider.overrideWithValue(&device.database()),
                     databaseHelperProvider.overrideWithValue(helper)}) {}

    std::shared_ptr<TruckWeekNotifier> week() { return container.read(truckWeekProvider.notifier()); }
    TruckWeek current() { return test::await(container.future(truckWeekProvider)); }
    void showWeekOf(const QDate& day) { container.read(weekAnchorProvider.notifier())->goTo(day); }

    // Declared before container because members are initialised in this order, and the container's
    // overrides take the finished helper.
    std::shared_ptr<DatabaseHelper> helper;
    ProviderContainer container;
};

class TrucksTwoDevicesTest : public test::TempDirTest {
protected:
    // A fatal failure here keeps the test body from running, so no device connects to a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    std::unique_ptr<test::Device> connectedDevice(const QString& name, const QString& user) {
        auto made = std::make_unique<test::Device>(path(name + u".sqlite"_s), server_.url(), user);
        made->connect();
        return made;
    }

    test::LocalBackend server_;
};

TEST_F(TrucksTwoDevicesTest, AWeekCopiedOnOneDeviceReachesTheOtherWithItsHistory) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    auto second = connectedDevice(u"second"_s, u"supervisor"_s);
    ASSERT_TRUE(test::allSynced({first.get(), second.get()}));
    DeviceSession a(*first);
    DeviceSession b(*second);

    // Weeks far ahead of the demo plant's trucks: two trucks in one, then the copy into the next.
    const QDate later = QDate::currentDate().addDays(60);
    a.showWeekOf(later);
    const TruckWeek source = a.current();
    // Needs at least one client in the synced data, since first() must not be called on an empty
    // list.
    const Client client = source.clients().first();
    test::await(a.week()->addTruck(client.id, source.weekStart(), std::nullopt, std::nullopt));
    test::await(a.week()->addTruck(client.id, source.weekStart().addDays(2), std::nullopt, std::nullopt));
    // The copy works from the week on show: moving seven days on makes the week just filled the
    // previous one, and its two trucks give the expected count of 2.
    a.showWeekOf(later.addDays(7));
    EXPECT_EQ(test::await(a.week()->copyPreviousWeek()), 2);
    const QList<Delivery> copied = a.current().trucks();
    ASSERT_EQ(copied.size(), 2);

    b.showWeekOf(later.addDays(7));
    ASSERT_TRUE(second->waitFor([&] { return b.current().trucks().size() == 2; }, 20000));
    EXPECT_EQ(b.current().trucks(), copied);

    // The server wrote each truck's history; the second device reads who added it.
    const QString truckId = copied.first().id;
    ASSERT_TRUE(second->waitFor(
        [&] {
            // Invalidated on every poll so that an empty history read earlier is not simply handed
            // back while the event is still on its way.
            b.container.invalidate(deliveryEventsProvider);
            return !test::await(b.container.future(deliveryEventsProvider(truckId))).isEmpty();
        },
        20000));
    const QList<DeliveryEvent> events = test::await(b.container.future(deliveryEventsProvider(truckId)));
    ASSERT_EQ(events.size(), 1);
    EXPECT_FALSE(events.first().fromStatusId.has_value());  // "أضيفت"
    EXPECT_EQ(events.first().toStatusId, copied.first().statusId);
    ASSERT_TRUE(events.first().changedBy.has_value());
    // The change must carry the first device's user, although the second device, signed in as
    // another user, is the one reading it.
    EXPECT_EQ(*events.first().changedBy, *first->backend().currentUserId());
    const QHash<QString, QString> names = test::await(b.container.future(displayNamesProvider));
    EXPECT_FALSE(names.value(*events.first().changedBy).isEmpty());
}

}  // namespace
}  // namespace tarvesk
