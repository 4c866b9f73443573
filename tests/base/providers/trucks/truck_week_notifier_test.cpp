#include "base/providers/trucks/truck_week_notifier.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/week_state.h"
#include "tests/base/providers/trucks/trucks_session.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>

#include <chrono>

#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

// The shown week (Friday start): 2026-03-06 .. 2026-03-12; "now" is Wednesday 2026-03-11 10:00.
class TruckWeekNotifierTest : public test::TrucksSession {
protected:
    void SetUp() override {
        TrucksSession::SetUp();
        plantStatuses();
        ahmed_ = client(QString::fromUtf8("أحمد"), 1);
        samir_ = client(QString::fromUtf8("سمير"), 7);
    }

    std::shared_ptr<TruckWeekNotifier> week() { return container().read(truckWeekProvider.notifier()); }
    TruckWeek current() { return test::await(container().future(truckWeekProvider)); }
    SqlRow row(const QString& id) { return rows("SELECT * FROM deliveries WHERE id = ?", {id}).value(0); }

    // A data access that waits before every operation, so a reload takes a while.
    Override slowReferenceDao() {
        return referenceDaoProvider.overrideWith([this](Ref&) {
            AppDatabase db(*db_);
            return std::make_shared<ReferenceDao>([db]() -> QCoro::Task<AppDatabase> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
                co_return db;
            });
        });
    }

    // A data access whose every opening of the database fails once `failing` is set.
    Override failingAfter(const bool& failing) {
        return referenceDaoProvider.overrideWith([this, &failing](Ref&) {
            AppDatabase db(*db_);
            return std::make_shared<ReferenceDao>([db, &failing]() -> QCoro::Task<AppDatabase> {
                if (failing) throw std::runtime_error("disk went away");
                co_return db;
            });
        });
    }

    // A data access that counts how often the database is opened: three times for each build of the
    // week (its clients, plans and statuses), and nowhere else in a truck's write.
    Override countingReferenceDao(int& opens) {
        return referenceDaoProvider.overrideWith([this, &opens](Ref&) {
            AppDatabase db(*db_);
            return std::make_shared<ReferenceDao>([db, &opens]() -> QCoro::Task<AppDatabase> {
                ++opens;
                co_return db;
            });
        });
    }

    // The week read and the table signal's first count in, nothing left to rebuild.
    void settled() {
        current();
        const QString tables = QString::fromUtf16(kTruckWeekTables);
        ASSERT_TRUE(test::spinUntil([&] {
            return container().read(tableRevisionProvider(tables)).hasValue() &&
                   !container().read(truckWeekProvider).isLoading();
        }));
        test::spin(50);
    }

    QString ahmed_;
    QString samir_;
};

TEST_F(TruckWeekNotifierTest, EachWriteReloadsTheWeekAndTheCountsAndKeepsTheLastWeekReadable) {
    open({slowReferenceDao()});
    EXPECT_EQ(current().weekStart(), QDate(2026, 3, 6));
    std::vector<AsyncValue<TruckWeek>> seen;
    const auto weekSubscription =
        container().listen(truckWeekProvider, [&](const AsyncValue<TruckWeek>& v) { seen.push_back(v); });
    const auto countsSubscription = container().listen(tableCountsProvider, [](const auto&) {});
    test::await(container().future(tableCountsProvider));

    const AddedTruck added = test::await(week()->addTruck(ahmed_, QDate(2026, 3, 9), std::nullopt, 12.0));
    // The caller resumes with the week already showing the truck, and the counts counted it.
    EXPECT_TRUE(added.priceError.isEmpty());
    ASSERT_TRUE(container().read(truckWeekProvider).hasValue());
    EXPECT_EQ(container().read(truckWeekProvider).value().cell(ahmed_, QDate(2026, 3, 9)).size(), 1);
    EXPECT_EQ(test::await(container().future(tableCountsProvider)).value("deliveries"), 1);
    // While it reloaded, the week before the write stayed readable.
    bool refreshedWithOldWeek = false;
    for (const auto& state : seen) {
        if (state.isRefreshing() && state.value().trucks().isEmpty()) refreshedWithOldWeek = true;
    }
    EXPECT_TRUE(refreshedWithOldWeek);

    const Delivery truck = current().trucks().first();
    EXPECT_EQ(truck.statusId, "s-new");
    EXPECT_EQ(truck.weightTons, 12.0);
    test::await(week()->setStatus(truck, "s-loading", std::nullopt));
    EXPECT_EQ(current().trucks().first().statusId, "s-loading");
    EXPECT_EQ(current().trucks().first().weightTons, 12.0);  // no weight given: the stored one stays
    test::await(week()->setStatus(current().trucks().first(), "s-done", 14.5));
    EXPECT_EQ(current().trucks().first().weightTons, 14.5);

    test::await(week()->undoStatus(truck));  // as it was before the first change
    EXPECT_EQ(current().trucks().first().statusId, "s-new");
    EXPECT_EQ(current().trucks().first().weightTons, 12.0);

    test::await(week()->saveDetails(current().trucks().first(), "s-new", std::nullopt, "  12-345 ", "Ali", "",
                                    std::optional<std::optional<double>>(900.0)));
    EXPECT_EQ(current().trucks().first().truckPlate, "12-345");
    EXPECT_FALSE(current().trucks().first().weightTons.has_value());  // an empty weight clears it
    EXPECT_EQ(test::await(container().future(truckPriceProvider(truck.id))), 900.0);

    test::await(week()->remove(current().trucks().first()));
    EXPECT_TRUE(current().trucks().isEmpty());
    EXPECT_EQ(test::await(container().future(tableCountsProvider)).value("deliveries"), 0);
}

TEST_F(TruckWeekNotifierTest, UndoRestoresAnEmptyWeightToo) {
    const QString id = truck(ahmed_, "2026-03-07", "s-new");
    open();
    const Delivery before = current().trucks().first();
    test::await(week()->setStatus(before, "s-done", 9.0));
    EXPECT_EQ(row(id).value("weight_tons").toDouble(), 9.0);
    test::await(week()->undoStatus(before));
    EXPECT_TRUE(row(id).value("weight_tons").isNull());
    EXPECT_EQ(row(id).value("status_id").toString(), "s-new");
    EXPECT_TRUE(container().read(localStatusChangesProvider).contains(id));
}

TEST_F(TruckWeekNotifierTest, CopyingThePreviousWeekTopsCellsUpOnceAndSkipsCancelledTrucks) {
    // Previous week: Ahmed 2 trucks on Saturday 02-28 (one cancelled), Samir 2 on Monday 03-02.
    truck(ahmed_, "2026-02-28", "s-done", 10.0);
    truck(ahmed_, "2026-02-28", "s-cancel");
    truck(samir_, "2026-03-02", "s-new");
    truck(samir_, "2026-03-02", "s-loading");
    // Samir already has one truck on Monday 03-09 of the shown week.
    truck(samir_, "2026-03-09", "s-cancel");
    open();

    EXPECT_EQ(test::await(week()->copyPreviousWeek()), 2);
    const TruckWeek copied = current();
    ASSERT_EQ(copied.cell(ahmed_, QDate(2026, 3, 7)).size(), 1);
    const Delivery made = copied.cell(ahmed_, QDate(2026, 3, 7)).first();
    EXPECT_EQ(made.statusId, "s-new");
    EXPECT_FALSE(made.weightTons.has_value());
    EXPECT_EQ(copied.cell(samir_, QDate(2026, 3, 9)).size(), 2);

    EXPECT_EQ(test::await(week()->copyPreviousWeek()), 0);
    EXPECT_EQ(liveTrucks(), 7);
}

// The database refuses a truck in the middle of a long copy: the shown week gets none of the copies.
TEST_F(TruckWeekNotifierTest, ACopyRefusedInTheMiddleWritesNothing) {
    for (int n = 0; n < 300; ++n) truck(n < 150 ? ahmed_ : samir_, n < 150 ? "2026-02-28" : "2026-03-02", "s-new", QVariant(), n);
    exec("CREATE TRIGGER refuse_copy BEFORE INSERT ON ps_data__deliveries "
         "WHEN json_extract(NEW.data, '$.client_id') = '" + samir_ + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    open();
    EXPECT_THROW(test::await(week()->copyPreviousWeek()), std::exception);
    EXPECT_EQ(liveTrucks(), 300);
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date >= '2026-03-06'"), 0);
    exec("DROP TRIGGER refuse_copy");
    EXPECT_EQ(test::await(week()->copyPreviousWeek()), 300);
    EXPECT_EQ(liveTrucks(), 600);
}

TEST_F(TruckWeekNotifierTest, WithoutAnInitialStatusNothingIsWritten) {
    exec("UPDATE delivery_statuses SET active = 0 WHERE id IN ('s-new', 's-loading')");
    truck(ahmed_, "2026-02-28", "s-done");
    open();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                test::await(week()->addTruck(ahmed_, QDate(2026, 3, 9), 100.0, std::nullopt));
            else
                test::await(week()->copyPreviousWeek());
            ADD_FAILURE() << "the write went through";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8("لا توجد حالة بداية للعربيات. أضفها من الإعدادات."));
        }
    }
    EXPECT_EQ(liveTrucks(), 1);
}

TEST_F(TruckWeekNotifierTest, AFailedReloadAfterAWriteIsNotTheWritesFailure) {
    bool failing = false;
    open({failingAfter(failing)});
    const QString id = test::await(week()->addTruck(ahmed_, QDate(2026, 3, 9), std::nullopt, std::nullopt)).id;

    failing = true;
    EXPECT_NO_THROW(test::await(week()->setStatus(current().trucks().first(), "s-loading", std::nullopt)));
    EXPECT_EQ(row(id).value("status_id").toString(), "s-loading");
    EXPECT_TRUE(container().read(truckWeekProvider).hasError());  // the view shows the failed reload

    failing = false;
    container().invalidate(truckWeekProvider);
    EXPECT_EQ(current().trucks().first().statusId, "s-loading");
}

TEST_F(TruckWeekNotifierTest, AFailedPriceWriteReportsTheTruckAsAdded) {
    // The deliveries data access fails every opening after the truck's insert.
    int openings = 0;
    const auto failingPrice = deliveriesDaoProvider.overrideWith([this, &openings](Ref&) {
        AppDatabase db(*db_);
        return std::make_shared<DeliveriesDao>(
            [db, &openings]() -> QCoro::Task<AppDatabase> {
                if (++openings > 2) throw std::runtime_error("disk went away");
                co_return db;
            },
            [] { return qint64(1000); });
    });
    open({failingPrice});
    current();  // the week's own read is opening 1
    const AddedTruck added = test::await(week()->addTruck(ahmed_, QDate(2026, 3, 9), 950.0, 8.0));
    EXPECT_FALSE(added.id.isEmpty());
    EXPECT_FALSE(added.priceError.isEmpty());
    EXPECT_EQ(liveTrucks(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM delivery_prices"), 0);
}

TEST_F(TruckWeekNotifierTest, ANewClientSortsAfterTheHighestShownClient) {
    client(QString::fromUtf8("قديم"), 9, false);  // inactive and without trucks: not shown, not counted
    open();
    const QString id = test::await(week()->addClient(QString::fromUtf8("  جديد ")));
    const SqlRow made = rows("SELECT name_ar, sort_order, active FROM clients WHERE id = ?", {id}).value(0);
    EXPECT_EQ(made.value("name_ar").toString(), QString::fromUtf8("جديد"));
    EXPECT_EQ(made.value("sort_order").toInt(), 8);
    EXPECT_TRUE(current().client(id).has_value());
}

TEST_F(TruckWeekNotifierTest, ALocalStatusChangeLeavesAtTheFirstRecordThirtyMinutesLater) {
    open();
    const auto changes = container().read(localStatusChangesProvider.notifier());
    changes->record("a");
    advanceMs(1);
    changes->record("b");
    advanceMs(LocalStatusChangesNotifier::kKeepMs - 1);  // "a" is now exactly 30 minutes old, "b" one ms less
    changes->record("c");
    const auto kept = container().read(localStatusChangesProvider);
    EXPECT_FALSE(kept.contains("a"));
    EXPECT_TRUE(kept.contains("b"));
    EXPECT_TRUE(kept.contains("c"));
}

TEST_F(TruckWeekNotifierTest, TheAnchorMovesByWholeWeeksAndAnyDaySelectsItsWeek) {
    open();
    const auto anchor = container().read(weekAnchorProvider.notifier());
    EXPECT_EQ(container().read(selectedWeekProvider), QDate(2026, 3, 6));
    anchor->next();
    EXPECT_EQ(container().read(selectedWeekProvider), QDate(2026, 3, 13));
    anchor->goTo(QDate(2026, 2, 26));  // a Thursday: the week began on Friday 02-20
    EXPECT_EQ(container().read(selectedWeekProvider), QDate(2026, 2, 20));
    anchor->goToToday();
    EXPECT_EQ(container().read(weekAnchorProvider), QDate(2026, 3, 11));
}

TEST_F(TruckWeekNotifierTest, OnlyTheSettingsTheWeekUsesRebuildIt) {
    open();
    current();
    // Counted once the table signal's first count has arrived and the week it rebuilds has settled.
    const QString tables = QString::fromUtf16(kTruckWeekTables);
    ASSERT_TRUE(test::spinUntil([&] {
        return container().read(tableRevisionProvider(tables)).hasValue() &&
               !container().read(truckWeekProvider).isLoading();
    }));
    int rebuilds = 0;
    const auto subscription = container().listen(truckWeekProvider, [&](const AsyncValue<TruckWeek>& v) {
        if (!v.isLoading()) ++rebuilds;
    });
    const auto settings = container().read(appSettingsProvider.notifier());
    test::await(settings->set("planned_hours_per_day", "12"));
    test::spin(50);
    EXPECT_EQ(rebuilds, 0);
    test::await(settings->set("truck_tons", "10"));
    ASSERT_TRUE(test::spinUntil([&] { return rebuilds == 1; }));
    EXPECT_EQ(current().ledger().defaultTons(), 10.0);
}

TEST_F(TruckWeekNotifierTest, ThePlanBookReadsBackToTheEarliestPlanStartOrFromToday) {
    const QString old = truck(ahmed_, "2025-04-01", "s-done");
    const QString recent = truck(samir_, "2026-03-10", "s-done");
    const QString next = truck(samir_, "2026-03-20", "s-new");
    plan(samir_, "trucks", 10, "2026-03-01");
    exec("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES ((SELECT id FROM client_plans), 700, 1)");
    open();
    const PlanBook fromToday = test::await(container().future(planBookProvider));
    // Today is 03-11 and the only plan began on 03-01: read from then, so 03-10 counts and 2025 does not.
    EXPECT_TRUE(fromToday.ledger.slotOf(recent).has_value());
    EXPECT_TRUE(fromToday.ledger.slotOf(next).has_value());
    EXPECT_EQ(fromToday.planPrices.size(), 1);

    plan(ahmed_, "trucks", 10, "2025-03-11");  // the table signal rebuilds the book
    EXPECT_TRUE(test::spinUntil(
        [&] { return test::await(container().future(planBookProvider)).ledger.slotOf(old).has_value(); }));
}

}  // namespace
}  // namespace tarvesk

namespace tarvesk {
namespace {

// A write is followed by one build of the week, not one by its own reload and one more when the table
// signal counts the change; a change the signal alone tells of (another device's, replicated) still
// rebuilds it, and a write that changes nothing still returns with the week read again.
TEST_F(TruckWeekNotifierTest, OneWriteBuildsTheWeekOnceAndAChangeFromElsewhereStillDoes) {
    int opens = 0;
    open({countingReferenceDao(opens)});
    const QString id = truck(ahmed_, "2026-03-09", "s-new");
    settled();
    constexpr int kPerBuild = 3;

    opens = 0;
    test::await(week()->setStatus(current().trucks().first(), "s-loading", std::nullopt));
    // The caller resumes with the week showing the write.
    EXPECT_EQ(container().read(truckWeekProvider).value().trucks().first().statusId, "s-loading");
    test::spin(200);
    EXPECT_EQ(opens, kPerBuild);

    // Two writes one after the other: one build each.
    opens = 0;
    test::await(week()->addTruck(samir_, QDate(2026, 3, 10), std::nullopt, std::nullopt));
    test::await(week()->remove(current().cell(ahmed_, QDate(2026, 3, 9)).first()));
    EXPECT_EQ(current().trucks().size(), 1);
    EXPECT_EQ(current().trucks().first().clientId, samir_);
    test::spin(200);
    EXPECT_EQ(opens, 2 * kPerBuild);

    // Written straight into the database, as the replication does: the week shows it.
    opens = 0;
    exec("UPDATE deliveries SET deleted_at = NULL, status_id = 's-done' WHERE id = ?", {id});
    ASSERT_TRUE(test::spinUntil([&] {
        const AsyncValue<TruckWeek> shown = container().read(truckWeekProvider);
        return shown.hasValue() && !shown.isLoading() && shown.value().trucks().size() == 2;
    }));
    EXPECT_EQ(current().cell(ahmed_, QDate(2026, 3, 9)).value(0).statusId, "s-done");
    test::spin(100);
    EXPECT_EQ(opens, kPerBuild);

    // A write whose truck has gone changes no row: the signal has nothing to count, the week is read again
    // all the same, at once.
    opens = 0;
    Delivery gone = current().trucks().first();
    gone.id = QStringLiteral("no-such-truck");
    QElapsedTimer took;
    took.start();
    test::await(week()->setStatus(gone, "s-done", std::nullopt));
    EXPECT_LT(took.elapsed(), 2000);
    test::spin(100);
    EXPECT_EQ(opens, kPerBuild);
}

// A change from elsewhere committed while a write's week is being built is not lost: the week settles
// on both.
TEST_F(TruckWeekNotifierTest, AChangeFromElsewhereDuringAWritesRebuildIsNotLost) {
    open({slowReferenceDao()});
    truck(ahmed_, "2026-03-09", "s-new");
    const QString other = truck(samir_, "2026-03-10", "s-new");
    settled();
    const QDate monday(2026, 3, 9);
    const QDate tuesday(2026, 3, 10);
    const Delivery mine = current().cell(ahmed_, monday).first();
    bool written = false;
    auto write = [&]() -> QCoro::Task<void> {
        co_await week()->setStatus(mine, "s-loading", std::nullopt);
        written = true;
    };
    QCoro::Task<void> running = write();
    // The other device's change lands while the week is built again after the write.
    ASSERT_TRUE(test::spinUntil([&] { return container().read(truckWeekProvider).isLoading(); }));
    exec("UPDATE deliveries SET status_id = 's-done' WHERE id = ?", {other});
    ASSERT_TRUE(test::spinUntil([&] { return written; }));
    const auto both = [&] {
        const AsyncValue<TruckWeek> shown = container().read(truckWeekProvider);
        return shown.hasValue() && !shown.isLoading() &&
               shown.value().cell(samir_, tuesday).value(0).statusId == "s-done" &&
               shown.value().cell(ahmed_, monday).value(0).statusId == "s-loading";
    };
    ASSERT_TRUE(test::spinUntil(both));
    test::spin(100);
    EXPECT_TRUE(both());
}

}  // namespace
}  // namespace tarvesk
