/*
 * Checks DeliveriesDao on a real synced database: which trucks a range of days gives and in what
 * order, what each write leaves in the row, and how prices and status events are kept in tables
 * beside the trucks. The DAO takes two callbacks, one for the database and one for the time, so a
 * test can count the requests for the database and move the clock. Trucks mostly come in by raw
 * SQL, which also allows states such as a deleted row; writes of the DAO are often checked on the
 * stored row. The later tests compare range reads, also repeated ones, with records built straight
 * from the table.
 */
#include "base/data/database/deliveries_dao.h"
#include "base/core/models/row_values.h"
#include "tests/support/async.h"
#include "tests/support/synced_database_test.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarvesk {
namespace {

// Milliseconds since the epoch, a moment on 9 March 2024 in UTC. The tests add offsets to it; the
// scheduled days of the trucks do not depend on it.
constexpr qint64 t0 = 1'710'000'000'000;

// The session's encrypted synced database in a temporary folder; the DAO's clock is ours to move.
class DeliveriesDaoTest : public test::SyncedDatabaseTest {
protected:
    // A truck row as replication would bring it.
    void addTruck(const QString& id, const QString& client, const QString& day, qint64 createdAt,
                  const QVariant& weight = QVariant(), const QVariant& deletedAt = QVariant()) {
        // The values follow the column list, with status_id fixed in the text. The weight
        // therefore comes before createdAt here, although the function takes them the other way
        // round.
        exec(
            "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, weight_tons, created_at, deleted_at) "
            "VALUES (?, ?, ?, 'new', ?, ?, ?)",
            {id, client, day, weight, createdAt, deletedAt});
    }
    QStringList idsOf(const QList<Delivery>& trucks) {
        QStringList ids;
        for (const Delivery& t : trucks) ids << t.id;
        return ids;
    }

    // The DAO's clock reads this member at each call, so assigning it moves the time for the next
    // write.
    qint64 now_ = t0;
    // Counts how often the DAO has asked for the database.
    int opened_ = 0;
    // The callbacks reach the fixture through this and read db_, opened_ and now_ when they are
    // called, not when the DAO is built. So db_ may be filled after this member has been
    // initialised.
    DeliveriesDao dao_{[this]() -> QCoro::Task<AppDatabase> {
                           ++opened_;
                           co_return db_;
                       },
                       [this] { return now_; }};
};

TEST_F(DeliveriesDaoTest, AddInsertsEveryTruckInOneGoInListOrder) {
    // The fields are client, day, status, plan, notes, plate and weight. The third truck passes
    // null texts for notes and plate; its notes must still be stored as a text and not as NULL.
    const QList<NewDelivery> trucks{
        {"c1", QDate(2024, 3, 5), "new", QString("p1"), "", "", std::nullopt},
        {"c1", QDate(2024, 3, 5), "new", std::nullopt, "from sheet", "ABC 1", 12.5},
        {"c2", QDate(2024, 3, 4), "loading", std::nullopt, QString(), QString(), std::nullopt},
    };
    const QStringList ids = test::await(dao_.add(trucks));
    ASSERT_EQ(ids.size(), 3);
    // Trucks of one call get created_at one millisecond apart, t0, t0 + 1 and t0 + 2, while
    // status_changed_at is t0 for all three. Reads sort by day, created_at and id, so with equal
    // stamps the ids would decide and the order of the list would be lost.
    for (int i = 0; i < 3; ++i) {
        const SqlRow stored = row("deliveries", ids[i]);
        EXPECT_EQ(stored["created_at"].toLongLong(), t0 + i);
        EXPECT_EQ(stored["status_changed_at"].toLongLong(), t0);
        EXPECT_EQ(stored["driver_name"], QString(""));
        EXPECT_TRUE(stored["created_by"].isNull());
        EXPECT_FALSE(stored["notes"].isNull());
    }
    EXPECT_EQ(row("deliveries", ids[0])["plan_id"], "p1");
    EXPECT_TRUE(row("deliveries", ids[1])["plan_id"].isNull());
    EXPECT_EQ(row("deliveries", ids[1])["scheduled_date"], "2024-03-05");
    EXPECT_EQ(row("deliveries", ids[1])["weight_tons"].toDouble(), 12.5);
    EXPECT_TRUE(row("deliveries", ids[0])["weight_tons"].isNull());

    const QList<Delivery> read = test::await(dao_.inRange(QDate(2024, 3, 4), QDate(2024, 3, 5)));
    // The third truck is a day earlier and comes first; the other two share a day and keep the
    // order of the list.
    EXPECT_EQ(idsOf(read), QStringList({ids[2], ids[0], ids[1]}));
    EXPECT_EQ(read[2].truckPlate, "ABC 1");
    EXPECT_EQ(read[2].notes, "from sheet");
}

// An empty list is answered before the database is asked for, so opened_ stays 0.
TEST_F(DeliveriesDaoTest, AddingNothingDoesNotWaitForTheDatabase) {
    EXPECT_TRUE(test::await(dao_.add({})).isEmpty());
    EXPECT_EQ(opened_, 0);
}

// Both ends of the range belong to it. Trucks a and b tie on day and created_at, so the id
// decides, although b was inserted first. The soft-deleted truck is left out even though its day
// matches.
TEST_F(DeliveriesDaoTest, InRangeIsTheLiveTrucksOfThoseDaysInTruckOrder) {
    addTruck("b", "c1", "2024-03-05", 10);
    addTruck("a", "c1", "2024-03-05", 10);
    addTruck("early", "c1", "2024-03-05", 0);
    addTruck("gone", "c1", "2024-03-05", 1, QVariant(), t0);
    addTruck("before", "c1", "2024-03-04", 0);
    addTruck("after", "c1", "2024-03-06", 0);
    EXPECT_EQ(idsOf(test::await(dao_.inRange(QDate(2024, 3, 5), QDate(2024, 3, 5)))), QStringList({"early", "a", "b"}));
    EXPECT_EQ(idsOf(test::await(dao_.inRange(QDate(2024, 3, 4), QDate(2024, 3, 6)))),
              QStringList({"before", "early", "a", "b", "after"}));
}

// Without a weight, setStatus leaves the stored 9.0 alone; with one it replaces it. Either way the
// change is stamped with the DAO's clock.
TEST_F(DeliveriesDaoTest, StatusWritesStampTheClockAndKeepOrClearTheWeight) {
    addTruck("t", "c1", "2024-03-05", 0, 9.0);
    now_ = t0 + 100;
    test::await(dao_.setStatus("t", "loading"));
    EXPECT_EQ(row("deliveries", "t")["status_id"], "loading");
    EXPECT_EQ(row("deliveries", "t")["status_changed_at"].toLongLong(), t0 + 100);
    EXPECT_EQ(row("deliveries", "t")["weight_tons"].toDouble(), 9.0);

    now_ = t0 + 200;
    test::await(dao_.setStatus("t", "done", 31.5));
    EXPECT_EQ(row("deliveries", "t")["weight_tons"].toDouble(), 31.5);
    EXPECT_EQ(row("deliveries", "t")["status_changed_at"].toLongLong(), t0 + 200);

    // Unlike setStatus, restore writes the weight in either case: no value clears the 31.5 instead
    // of keeping it.
    test::await(dao_.restore("t", "loading", std::nullopt));
    EXPECT_EQ(row("deliveries", "t")["status_id"], "loading");
    EXPECT_TRUE(row("deliveries", "t")["weight_tons"].isNull());
    test::await(dao_.restore("t", "done", 7.0));
    EXPECT_EQ(row("deliveries", "t")["weight_tons"].toDouble(), 7.0);
}

// Spaces, tabs and line breaks go from both ends of each text. A missing weight here means that
// the truck has none, so the 9.0 is cleared.
TEST_F(DeliveriesDaoTest, DetailsAreTrimmedAndRemoveIsASoftDeleteOnThisClock) {
    addTruck("t", "c1", "2024-03-05", 0, 9.0);
    test::await(dao_.updateDetails("t", "  Sami \n", " gate 2 ", "\tABC 1 ", std::nullopt));
    const SqlRow stored = row("deliveries", "t");
    EXPECT_EQ(stored["driver_name"], "Sami");
    EXPECT_EQ(stored["notes"], "gate 2");
    EXPECT_EQ(stored["truck_plate"], "ABC 1");
    EXPECT_TRUE(stored["weight_tons"].isNull());

    // The deletion carries the time of the DAO's clock, not the current time that a removal
    // through AppDatabase writes.
    now_ = t0 + 5;
    test::await(dao_.remove("t"));
    EXPECT_EQ(row("deliveries", "t")["deleted_at"].toLongLong(), t0 + 5);
    EXPECT_TRUE(test::await(dao_.inRange(QDate(2024, 3, 5), QDate(2024, 3, 5))).isEmpty());
}

// The price row has the truck's own id, so a truck has one price row at most. Clearing a price
// that was never set writes nothing, while clearing a present one only marks its row as deleted.
TEST_F(DeliveriesDaoTest, APriceIsInsertedClearedAndRevivedOnOneRow) {
    addTruck("t", "c1", "2024-03-05", 0);
    test::await(dao_.setPrice("t", std::nullopt));
    EXPECT_EQ(count("delivery_prices"), 0);

    test::await(dao_.setPrice("t", 950.0));
    EXPECT_EQ(row("delivery_prices", "t")["price_per_ton"].toDouble(), 950);
    EXPECT_EQ(row("delivery_prices", "t")["created_at"].toLongLong(), t0);
    EXPECT_EQ(test::await(dao_.price("t")), 950.0);

    now_ = t0 + 60'000;
    test::await(dao_.setPrice("t", std::nullopt));
    EXPECT_EQ(row("delivery_prices", "t")["deleted_at"].toLongLong(), t0 + 60'000);
    EXPECT_FALSE(test::await(dao_.price("t")).has_value());
    EXPECT_TRUE(test::await(dao_.pricesInRange(QDate(2024, 3, 1), QDate(2024, 3, 31))).isEmpty());

    now_ = t0 + 120'000;
    // Setting a price again revives the marked row: deleted_at is emptied, the price becomes 1000
    // and created_at keeps t0 instead of moving to t0 + 120,000.
    test::await(dao_.setPrice("t", 1000.0));
    EXPECT_EQ(count("delivery_prices"), 1);
    const SqlRow revived = row("delivery_prices", "t");
    EXPECT_EQ(revived["price_per_ton"].toDouble(), 1000);
    EXPECT_TRUE(revived["deleted_at"].isNull());
    EXPECT_EQ(revived["created_at"].toLongLong(), t0);
    EXPECT_EQ(test::await(dao_.pricesInRange(QDate(2024, 3, 5), QDate(2024, 3, 5))),
              (QHash<QString, double>{{"t", 1000.0}}));
}

TEST_F(DeliveriesDaoTest, TwoWritesOfOnePriceAtOnceLeaveOneRow) {
    addTruck("t", "c1", "2024-03-05", 0);
    // A transaction in flight makes both writes queue up behind it, so their probes come up in turn.
    QCoro::Task<void> busy = db_.transaction(
        [](AppDatabase&) -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(50)); });
    // All four writes are started before any is awaited. If both writes of one price looked for a
    // row before either had written, both would take the insert path. Handled in turn, the second
    // finds the row of the first and updates it, so 950 and 20 remain.
    QCoro::Task<void> first = dao_.setPrice("t", 900.0);
    QCoro::Task<void> second = dao_.setPrice("t", 950.0);
    QCoro::Task<void> planA = dao_.setPlanPrice("p", 10.0);
    QCoro::Task<void> planB = dao_.setPlanPrice("p", 20.0);
    test::await(std::move(busy));
    test::await(std::move(first));
    test::await(std::move(second));
    test::await(std::move(planA));
    test::await(std::move(planB));
    EXPECT_EQ(count("delivery_prices"), 1);
    EXPECT_EQ(test::await(dao_.price("t")), 950.0);
    EXPECT_EQ(count("plan_prices"), 1);
    EXPECT_EQ(test::await(dao_.planPrices()), (QHash<QString, double>{{"p", 20.0}}));
}

// A price can be set whatever the state of its truck; it is the read that leaves out trucks that
// are deleted or on other days.
TEST_F(DeliveriesDaoTest, PricesInRangeOnlyForLiveTrucksOfThoseDays) {
    addTruck("in", "c1", "2024-03-05", 0);
    addTruck("out", "c1", "2024-04-05", 0);
    addTruck("gone", "c1", "2024-03-06", 0, QVariant(), t0);
    for (const char* id : {"in", "out", "gone"}) test::await(dao_.setPrice(id, 800.0));
    EXPECT_EQ(test::await(dao_.pricesInRange(QDate(2024, 3, 1), QDate(2024, 3, 31))),
              (QHash<QString, double>{{"in", 800.0}}));
}

// Every price that stands, whatever its truck's day or state; a price taken away is not one.
TEST_F(DeliveriesDaoTest, PricesAreEveryStandingPrice) {
    addTruck("in", "c1", "2024-03-05", 0);
    addTruck("out", "c1", "2024-04-05", 0);
    addTruck("gone", "c1", "2024-03-06", 0, QVariant(), t0);
    addTruck("unpriced", "c1", "2024-03-07", 0);
    for (const char* id : {"in", "out", "gone", "unpriced"}) test::await(dao_.setPrice(id, 800.0));
    test::await(dao_.setPrice("unpriced", std::nullopt));
    // The price of "gone" still counts, because only its truck is marked as deleted and not the
    // price row.
    EXPECT_EQ(test::await(dao_.prices()), (QHash<QString, double>{{"in", 800.0}, {"out", 800.0}, {"gone", 800.0}}));
}

// Clearing p2 leaves its row marked as deleted, and clearing p3, which never had a price, creates
// none. That makes two rows but one standing price.
TEST_F(DeliveriesDaoTest, PlanPricesAreKeyedByPlan) {
    test::await(dao_.setPlanPrice("p1", 1100.0));
    test::await(dao_.setPlanPrice("p2", 1200.0));
    test::await(dao_.setPlanPrice("p2", std::nullopt));
    test::await(dao_.setPlanPrice("p3", std::nullopt));
    EXPECT_EQ(test::await(dao_.planPrices()), (QHash<QString, double>{{"p1", 1100.0}}));
    EXPECT_EQ(count("plan_prices"), 2);
}

// Price and weight are looked up separately and may come from different trucks: the weight 25 from
// 3 March, the price 750 from 4 March, whose truck was never weighed. The deleted truck and the
// one of another client are later than both and must not count.
TEST_F(DeliveriesDaoTest, LastLoadTakesTheLatestWeighedAndTheLatestPricedTruck) {
    addTruck("old", "c1", "2024-03-01", 0, 20.0);
    addTruck("weighed", "c1", "2024-03-03", 5, 25.0);
    addTruck("priced", "c1", "2024-03-04", 0);
    addTruck("newest-gone", "c1", "2024-03-09", 0, 99.0, t0);
    addTruck("other", "c2", "2024-03-10", 0, 50.0);
    test::await(dao_.setPrice("old", 700.0));
    test::await(dao_.setPrice("priced", 750.0));
    test::await(dao_.setPrice("newest-gone", 999.0));
    test::await(dao_.setPrice("other", 1.0));
    EXPECT_EQ(test::await(dao_.lastLoad("c1")), (LastLoad{.price = 750.0, .weight = 25.0}));
    // A client without trucks gives an empty result, not an error.
    EXPECT_EQ(test::await(dao_.lastLoad("nobody")), LastLoad{});
}

TEST_F(DeliveriesDaoTest, EventsOfATruckAndOfTheLiveTrucksOfSomeDays) {
    addTruck("t1", "c1", "2024-03-05", 0);
    addTruck("t2", "c1", "2024-03-20", 0);
    addTruck("gone", "c1", "2024-03-06", 0, QVariant(), t0);
    // A null from marks the event by which a truck got its first status.
    const auto event = [&](const QString& id, const QString& truck, const QVariant& from, const QString& to,
                           qint64 at) {
        exec(
            "INSERT INTO delivery_events (id, delivery_id, from_status_id, to_status_id, changed_by, changed_at) "
            "VALUES (?, ?, ?, ?, 'u1', ?)",
            {id, truck, from, to, at});
    };
    // Inserted out of order on purpose: events come back by changed_at, so e1 at 10 precedes e2 at
    // 20.
    event("e2", "t1", "new", "loading", 20);
    event("e1", "t1", QVariant(), "new", 10);
    event("e3", "t2", QVariant(), "new", 15);
    event("e4", "gone", QVariant(), "new", 5);

    const QList<DeliveryEvent> ofT1 = test::await(dao_.events("t1"));
    ASSERT_EQ(ofT1.size(), 2);
    EXPECT_FALSE(ofT1[0].fromStatusId.has_value());
    EXPECT_EQ(ofT1[1], (DeliveryEvent{"t1", QString("new"), "loading", QString("u1"), 20}));

    // The range goes by the scheduled day of the truck, not by the time of the event. So e3 falls
    // out because its truck is on 20 March, and e4 because its truck is deleted.
    const QList<DeliveryEvent> inMarch = test::await(dao_.eventsInRange(QDate(2024, 3, 1), QDate(2024, 3, 10)));
    ASSERT_EQ(inMarch.size(), 2);
    EXPECT_EQ(inMarch[0].changedAt, 10);
    EXPECT_EQ(inMarch[1].changedAt, 20);
}

TEST_F(DeliveriesDaoTest, InRangeGivesTheRecordsOfTheWholeRows) {
    // Every column filled, some left null, and stored values replication may bring in other kinds.
    exec("INSERT INTO deliveries (id, client_id, plan_id, scheduled_date, status_id, status_changed_at, weight_tons,"
         " truck_plate, driver_name, notes, created_at, created_by) VALUES ('full', 'c1', 'p1', '2024-03-05', 'done',"
         " 40, 7.25, 'ABC 123', 'سائق', 'ملاحظة', 30, 'u1')");
    addTruck("bare", "c2", "2024-03-05", 20);
    addTruck("texts", "c1", "2024-03-06", 10, 8);
    // The synced table is a view over JSON text, which is edited here directly to get past the
    // column types: the weight becomes a text, created_at a fraction and notes a number. The read
    // has to turn them into 6.5 and "5" like any other row.
    exec("UPDATE ps_data__deliveries SET data = json_set(data, '$.weight_tons', '6.5', '$.created_at', 12.75,"
         " '$.notes', 5) WHERE id = 'texts'");
    addTruck("gone", "c1", "2024-03-05", 5, 3, 99);

    // The reference is built the long way, from all columns through Delivery::fromMap. However
    // inRange fetches its rows, it must give equal records.
    QList<Delivery> whole;
    for (const SqlRow& row : all("SELECT * FROM deliveries WHERE deleted_at IS NULL ORDER BY scheduled_date, "
                                 "created_at, id")) {
        whole << Delivery::fromMap(row);
    }
    const QList<Delivery> read = test::await(dao_.inRange(QDate(2024, 3, 5), QDate(2024, 3, 6)));
    EXPECT_EQ(read, whole);
    // Within 5 March created_at decides, 20 before 30; "texts" is on the next day and comes last
    // despite its smaller stamp.
    ASSERT_EQ(idsOf(read), QStringList({"bare", "full", "texts"}));
    EXPECT_EQ(read[1].weightTons, 7.25);
    EXPECT_EQ(read[1].driverName, QStringLiteral(u"سائق"));
    EXPECT_EQ(read[2].weightTons, 6.5);
    EXPECT_EQ(read[2].notes, "5");
}

// The first read may leave the DAO with rows it uses again, so each later read is compared with
// the table itself. The trucks t00 to t11 get created_at from 100 down to 89, which sorts the
// higher numbers first.
TEST_F(DeliveriesDaoTest, ARangeReadAgainAfterChangesIsWhatAFreshReadGives) {
    // The reference: the same range and order in plain SQL, read anew at each call and independent
    // of the DAO.
    const auto whole = [this] {
        QList<Delivery> trucks;
        for (const SqlRow& row : all("SELECT * FROM deliveries WHERE deleted_at IS NULL AND scheduled_date BETWEEN "
                                     "'2024-03-04' AND '2024-03-06' ORDER BY scheduled_date, created_at, id")) {
            trucks << Delivery::fromMap(row);
        }
        return trucks;
    };
    const auto read = [this] { return test::await(dao_.inRange(QDate(2024, 3, 4), QDate(2024, 3, 6))); };
    // More than four trucks, so that a change of one is read by its id.
    for (int i = 0; i < 12; ++i) addTruck(QString("t%1").arg(i, 2, 10, QChar('0')), "c1", "2024-03-05", 100 - i);
    // These two cross the border of the result later: "late" moves to a day outside the range,
    // "gone" loses its deletion mark and comes in.
    addTruck("late", "c2", "2024-03-06", 5);
    addTruck("gone", "c2", "2024-03-04", 6, QVariant(), 1);
    ASSERT_EQ(read(), whole());

    // A few changed rows are read again by their ids, many with the range.
    test::await(dao_.setStatus("t03", "done", 9.5));
    exec("UPDATE deliveries SET notes = 'x', created_at = NULL WHERE id = 't07'");
    // This change goes past the view straight into the stored JSON, as replicated data does, and
    // the next read has to notice it too.
    exec("UPDATE ps_data__deliveries SET data = json_set(data, '$.weight_tons', '2.5') WHERE id = 't08'");
    ASSERT_EQ(read(), whole());
    exec("UPDATE deliveries SET created_at = 90 WHERE id = 't05'");  // ties with t10 on day and time
    exec("UPDATE deliveries SET scheduled_date = '2024-03-09' WHERE id = 'late'");
    exec("UPDATE deliveries SET deleted_at = NULL WHERE id = 'gone'");
    test::await(dao_.remove("t01"));
    addTruck("new", "c2", "2024-03-04", 1, 4);
    const QList<Delivery> again = read();
    EXPECT_EQ(again, whole());
    // A second DAO has read nothing before, so its answer cannot rest on rows kept from an earlier
    // read.
    DeliveriesDao fresh([this]() -> QCoro::Task<AppDatabase> { co_return db_; }, [] { return t0; });
    EXPECT_EQ(again, test::await(fresh.inRange(QDate(2024, 3, 4), QDate(2024, 3, 6))));
    // "new" and "gone" are on 4 March with created_at 1 and 6. On 5 March t07 leads because its
    // created_at is NULL, which SQLite sorts before numbers; t11 follows with 89, then t05 and
    // t10, both at 90 and ordered by id.
    EXPECT_EQ(idsOf(again), QStringList({"new", "gone", "t07", "t11", "t05", "t10", "t09", "t08", "t06", "t04",
                                         "t03", "t02", "t00"}));
    EXPECT_EQ(again[idsOf(again).indexOf("t08")].weightTons, 2.5);
    EXPECT_EQ(again[idsOf(again).indexOf("t03")].weightTons, 9.5);
    EXPECT_EQ(read(), again);  // nothing changed since
}

// A row that cannot become a Delivery makes the whole read throw instead of being skipped. Days
// are stored as text, and as text '2024-03/05' lies between the two bounds, so the row is among
// those read.
TEST_F(DeliveriesDaoTest, ARowThatIsNoTruckFailsTheRead) {
    exec(
        "INSERT INTO deliveries (id, client_id, scheduled_date, weight_tons) VALUES ('bad', 'c1', '2024-03/05', NULL)");
    EXPECT_THROW(test::await(dao_.inRange(QDate(2024, 1, 1), QDate(2024, 12, 31))), RecordFormatError);
}

}  // namespace
}  // namespace tarvesk
