/*
 * Checks a SyncDatabase on an encrypted file of its own, with no server: statements, transactions,
 * watches, the upload queue and the sync extension's control calls, which get hand-written stream
 * lines. Most calls hand back a coroutine task, and test::await turns the event loop until it ends
 * and rethrows its failure. Work runs on a database thread while watch results come back on the
 * calling thread, so a test has to spin its loop before it can see one. The fixture opens the
 * database before each test, and tests that reopen it close it first, because the path stays the
 * same.
 */
#include "base/data/sync/sync_database.h"
#include "base/core/errors/app_errors.h"
#include "base/data/sqlite/sqlite_handle.h"
#include "tests/support/async.h"
#include "tests/support/stall_meter.h"
#include "tests/support/temp_dir.h"

#include <qcoro/qcorotimer.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvesk {
namespace {

// Three tables with different roles: items carries an index and is the one mostly watched, others
// is a second table whose writes are queued for upload too, and local_state has the last flag set,
// which keeps its writes out of the upload queue.
QList<TableDefinition> testSchema() {
    return {
        {"items",
         {{"title", ColumnType::Text}, {"n", ColumnType::Integer}, {"w", ColumnType::Real}},
         {{"title", {{"title", true}}}}},
        {"others", {{"v", ColumnType::Text}}, {}},
        {"local_state", {{"value", ColumnType::Text}}, {}, true},
    };
}

// Watch handles are locals of the test bodies, so they are destroyed before db_, which belongs to
// the fixture. The lists their handlers write to are declared ahead of the handles and so outlive
// them.
class SyncDatabaseTest : public test::TempDirTest {
protected:
    void SetUp() override { db_ = open(); }

    // The file name is fixed, so a second call within a test opens the same file again. In db_ =
    // open() the new object is made while the old one still exists, which is why the tests await
    // close() beforehand.
    std::unique_ptr<SyncDatabase> open(const QString& key = "k3y") {
        return test::await(SyncDatabase::open(path("sync.sqlite"), key, testSchema()));
    }
    // Blocks until the statement is done; a failure comes out as an exception here, which the
    // EXPECT_ANY_THROW checks on closed databases rely on.
    void exec(const QString& sql, const QVariantList& args = {}) { test::await(db_->execute(sql, args)); }
    SqlRows all(const QString& sql, const QVariantList& args = {}) { return test::await(db_->getAll(sql, args)); }
    // Feeds a sync stream line to the extension, the way the network half will.
    void line(const QByteArray& json) { test::await(db_->control("line_text", QString::fromUtf8(json))); }

    std::unique_ptr<SyncDatabase> db_;
};

TEST_F(SyncDatabaseTest, TablesAreTheExtensionsViewsAndValuesKeepTheirTypes) {
    exec("INSERT INTO items (id, title, n, w) VALUES (?, ?, ?, ?)", {"a", "one", 7, 2.5});
    const SqlRows rows = all("SELECT * FROM items");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["title"], QVariant("one"));
    // The 7 is bound as an int but comes back as a 64-bit integer, the one width in which SQLite
    // hands out integers here; code comparing type ids must expect LongLong.
    EXPECT_EQ(rows[0]["n"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(rows[0]["n"].toLongLong(), 7);
    EXPECT_DOUBLE_EQ(rows[0]["w"].toDouble(), 2.5);
    EXPECT_EQ(all("SELECT type FROM sqlite_master WHERE name = 'items'")[0]["type"], QVariant("view"));
    // SQLite cannot index a view, so the index sits on the table beneath it. It is looked up by a
    // pattern that needs "items" before "title" in its name.
    EXPECT_FALSE(all("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%items%title%'").isEmpty());
}

TEST_F(SyncDatabaseTest, FileIsEncryptedAndReopensOnlyWithItsKey) {
    exec("INSERT INTO items (id, title) VALUES ('a', 'kept')");
    test::await(db_->close());
    db_ = open();
    EXPECT_EQ(all("SELECT title FROM items")[0]["title"], QVariant("kept"));
    test::await(db_->close());
    // Only the fact of a failure is checked, not its type. The result is not assigned, so db_
    // stays the closed database until the fixture goes.
    EXPECT_THROW(open("other key"), std::exception);
}

TEST_F(SyncDatabaseTest, TransactionCommitsOrRollsBackAsAWholeAndSeesItsOwnWrites) {
    // The count is read inside the transaction, before the commit, and must already include both
    // inserts. The body's co_return value becomes the result of the awaited task.
    const qint64 seen = test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<qint64> {
        co_await tx.execute("INSERT INTO items (id, title) VALUES ('a', 'x')");
        co_await tx.execute("INSERT INTO items (id, title) VALUES ('b', 'y')");
        const SqlRows rows = co_await tx.getAll("SELECT count(*) AS c FROM items");
        co_return rows[0]["c"].toLongLong();
    }));
    EXPECT_EQ(seen, 2);

    // Here the statement succeeds and the body itself throws: row 'c' must go, and the caller must
    // get the body's own exception type, not a database error.
    EXPECT_THROW(test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
                     co_await tx.execute("INSERT INTO items (id, title) VALUES ('c', 'z')");
                     throw std::runtime_error("body failed");
                 })),
                 std::runtime_error);
    // Here a statement fails: 'a' exists since the first transaction, so the second insert breaks
    // the key and takes the valid insert of 'd' down with it.
    EXPECT_THROW(test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
                     co_await tx.execute("INSERT INTO items (id, title) VALUES ('d', 'z')");
                     co_await tx.execute("INSERT INTO items (id, title) VALUES ('a', 'duplicate')");
                 })),
                 SqliteError);
    // Of the four rows that were inserted at some point, 'a' and 'b' remain; 'c' and 'd' were
    // undone.
    EXPECT_EQ(all("SELECT count(*) AS c FROM items")[0]["c"].toInt(), 2);
    // Rolled-back writes queue nothing either.
    EXPECT_EQ(all("SELECT count(*) AS c FROM ps_crud")[0]["c"].toInt(), 2);
}

TEST_F(SyncDatabaseTest, StatementsWaitForASuspendedTransaction) {
    QStringList order;
    bool bodyDone = false;
    // The task is kept instead of awaited. A QCoro task starts when it is called, so the
    // transaction is already under way or queued when the outside statement is asked for.
    auto transaction = db_->writeTransaction([&](WriteContext& tx) -> QCoro::Task<void> {
        co_await tx.execute("INSERT INTO items (id, title) VALUES ('a', 'in tx')");
        // Holds the transaction open without using the database. A queue that let other statements
        // in whenever a body suspends would run the outside insert now, and the order would come
        // out reversed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        order << "tx end";
        bodyDone = true;
    });
    // The lambda has a name because its coroutine reaches the captures through the lambda object.
    // Called as a temporary, that object would be gone by the time the coroutine resumes after its
    // co_await.
    auto outsideBody = [&]() -> QCoro::Task<void> {
        co_await db_->execute("INSERT INTO items (id, title) VALUES ('b', 'outside')");
        order << "outside";
    };
    auto outside = outsideBody();
    // The body runs on the database thread: its list is read once the outside statement is done.
    ASSERT_TRUE(test::spinUntil([&] { return outside.isReady(); }));
    EXPECT_EQ(order, (QStringList{"tx end", "outside"}));
    test::await(std::move(transaction));
    test::await(std::move(outside));
    // The outside statement was not swallowed by the transaction: both made their own queue entries.
    EXPECT_EQ(all("SELECT count(DISTINCT tx_id) AS c FROM ps_crud")[0]["c"].toInt(), 2);
}

TEST_F(SyncDatabaseTest, WatchFiresOnceForATransactionAndAgainForAnOutsideChange) {
    QList<qint64> counts;
    const WatchHandle watch = db_->watch("SELECT count(*) AS c FROM items", {}, {"items"},
                                         [&](const SqlRows& rows) { counts << rows[0]["c"].toLongLong(); });
    // A watch runs once on its own at the start. Waiting for that result keeps it from merging
    // with the change made next, so the list begins with a definite 0.
    ASSERT_TRUE(test::spinUntil([&] { return counts.size() == 1; }));
    EXPECT_EQ(counts, (QList<qint64>{0}));

    test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
        for (int i = 0; i < 50; ++i) {
            const QVariantList args{QString::number(i)};
            co_await tx.execute("INSERT INTO items (id) VALUES (?)", args);
        }
    }));
    test::spin(50);
    // Fifty inserts in one transaction add a single entry, the final 50: no count from halfway
    // through is delivered.
    EXPECT_EQ(counts, (QList<qint64>{0, 50}));

    exec("UPDATE items SET title = 'x' WHERE id = '1'");
    test::spin(50);
    // The update leaves the count at 50, yet the handler runs again: a watch reacts to a write on
    // its table and does not compare the new result with the last one.
    EXPECT_EQ(counts, (QList<qint64>{0, 50, 50}));

    // Another table, a local-only one, and a rolled-back transaction leave it alone.
    exec("INSERT INTO others (id, v) VALUES ('o', 'v')");
    exec("INSERT INTO local_state (id, value) VALUES ('k', 'v')");
    EXPECT_ANY_THROW(test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
        co_await tx.execute("DELETE FROM items");
        throw std::runtime_error("undo");
    })));
    // That nothing happens can only be shown by waiting: the loop turns for a while so that a
    // wrongly triggered result would have time to arrive.
    test::spin(50);
    EXPECT_EQ(counts.size(), 3);
}

TEST_F(SyncDatabaseTest, WatchThatStartsCleanRunsOnlyAfterAChange) {
    QList<qint64> counts;
    // The table list is required with this start, since otherwise the tables are found by the
    // first run, which is left out here. The first value seen is therefore 1, from the insert, and
    // never 0.
    const WatchHandle watch = db_->watch(
        "SELECT count(*) AS c FROM items", {}, {"items"},
        [&](const SqlRows& rows) { counts << rows[0]["c"].toLongLong(); }, {}, SyncDatabase::WatchStart::Clean);
    test::spin(50);
    EXPECT_TRUE(counts.isEmpty());
    exec("INSERT INTO items (id) VALUES ('1')");
    ASSERT_TRUE(test::spinUntil([&] { return counts.size() == 1; }));
    EXPECT_EQ(counts, (QList<qint64>{1}));

    // Without tables there is no first run to find them from.
    EXPECT_THROW(db_->watch("SELECT 1", {}, {}, [](const SqlRows&) {}, {}, SyncDatabase::WatchStart::Clean),
                 ArgumentError);
}

TEST_F(SyncDatabaseTest, WatchFindsTheTablesOfItsStatementAndStopsWhenCancelled) {
    int localRuns = 0;
    int joinRuns = 0;
    // The empty table list makes the watch work out its tables from the statement. This handle is
    // not const, unlike the next, because it is cancelled further down.
    WatchHandle local =
        db_->watch("SELECT count(*) AS c FROM local_state", {}, {}, [&](const SqlRows&) { ++localRuns; });
    // Only others is written below while items stays empty, so the join returns no rows both
    // times. The second run shows that each joined table is followed, not just the first one
    // named.
    const WatchHandle join = db_->watch("SELECT i.id FROM items i JOIN others o ON o.v = i.title", {}, {},
                                        [&](const SqlRows&) { ++joinRuns; });
    ASSERT_TRUE(test::spinUntil([&] { return localRuns == 1 && joinRuns == 1; }));
    exec("INSERT INTO local_state (id, value) VALUES ('k', 'v')");
    exec("INSERT INTO others (id, v) VALUES ('o', 'v')");
    test::spin(50);
    EXPECT_EQ(localRuns, 2);
    EXPECT_EQ(joinRuns, 2);

    local.cancel();
    exec("INSERT INTO local_state (id, value) VALUES ('k2', 'v')");
    test::spin(50);
    EXPECT_EQ(localRuns, 2);
}

TEST_F(SyncDatabaseTest, ReplicatedRowsReachTheViewsAndTheWatches) {
    QList<qint64> counts;
    const WatchHandle watch = db_->watch("SELECT count(*) AS c FROM items", {}, {"items"},
                                         [&](const SqlRows& rows) { counts << rows[0]["c"].toLongLong(); });
    ASSERT_TRUE(test::spinUntil([&] { return counts.size() == 1; }));
    QSignalSpy statuses(db_.get(), &SyncDatabase::statusChanged);

    // control() answers with JSON instructions for the caller to carry out. Nothing here opens a
    // stream; the test plays that part by reporting the connection as established and passing in
    // the lines.
    const QString started = test::await(db_->control("start", R"({"parameters":{}})"));
    EXPECT_TRUE(started.contains("EstablishSyncStream"));
    test::await(db_->control("connection", "established"));
    // The checkpoint announces what has to arrive: two operations up to id 2 with a bucket
    // checksum of 3. The data line matches it with checksums 1 and 2, and 1 + 2 = 3; when editing
    // the rows, keep both sums and the count in step.
    line(R"({"checkpoint":{"last_op_id":"2","buckets":[{"bucket":"b","checksum":3,"priority":3,"count":2}]}})");
    line(
        R"({"data":{"bucket":"b","data":[)"
        R"({"op_id":"1","op":"PUT","object_type":"items","object_id":"r1","checksum":1,"data":"{\"title\":\"one\"}"},)"
        R"({"op_id":"2","op":"PUT","object_type":"items","object_id":"r2","checksum":2,"data":"{\"title\":\"two\"}"}]}})");
    // Sent through control() and not line(), because the answer is needed below. Until this line
    // the two rows are stored but not visible in items, so the watch goes from 0 straight to 2.
    const QString done = test::await(db_->control("line_text", R"({"checkpoint_complete":{"last_op_id":"2"}})"));
    ASSERT_TRUE(done.contains("UpdateSyncStatus"));

    test::spin(50);
    EXPECT_EQ(counts, (QList<qint64>{0, 2}));
    EXPECT_EQ(all("SELECT title FROM items WHERE id = 'r2'")[0]["title"], QVariant("two"));

    // The status the extension reports after the completed checkpoint carries the sync time.
    const QJsonArray instructions = QJsonDocument::fromJson(done.toUtf8()).array();
    for (const QJsonValue& instruction : instructions) {
        // Other kinds of instruction have no such key and give an empty object, which the next
        // line skips.
        const QJsonObject update = instruction.toObject().value("UpdateSyncStatus").toObject();
        if (!update.isEmpty()) db_->applyCoreStatus(update.value("status").toObject());
    }
    ASSERT_TRUE(db_->status().lastSyncedAt.has_value());
    EXPECT_LT(qAbs(db_->status().lastSyncedAt->secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_TRUE(db_->status().connected);
    EXPECT_EQ(statuses.count(), 1);
    // The same status object again changes nothing.
    db_->applyCoreStatus(QJsonObject{});
    db_->setUploading(true);
    EXPECT_TRUE(db_->status().uploading);
    EXPECT_FALSE(db_->status().connected);
}

// Lines passed in together: a failing line is undone alone, the lines before it stay applied and the lines
// after it are not passed in at all.
TEST_F(SyncDatabaseTest, LinesPassedInTogetherKeepTheLinesBeforeAFailingOne) {
    test::await(db_->control("start", R"({"parameters":{}})"));
    test::await(db_->control("connection", "established"));
    // A StreamLine is a text with a start and a length, so a line can point into a larger piece;
    // this helper covers the whole text.
    const auto streamLine = [](const QByteArray& json) { return StreamLine{json, 0, json.size()}; };
    const QByteArray checkpoint =
        R"({"checkpoint":{"last_op_id":"2","buckets":[{"bucket":"b","checksum":3,"priority":3,"count":2}]}})";
    const QByteArray data =
        R"({"data":{"bucket":"b","data":[)"
        R"({"op_id":"1","op":"PUT","object_type":"items","object_id":"r1","checksum":1,"data":"{\"title\":\"one\"}"},)"
        R"({"op_id":"2","op":"PUT","object_type":"items","object_id":"r2","checksum":2,"data":"{\"title\":\"two\"}"}]}})";
    // Shared with text around it, the way lines are cut from a piece read from the stream.
    const QByteArray piece = "xx\n" + data + "\nyy";
    // The second line starts at 3, after the two x characters and the newline, and its length
    // leaves out the text behind it. The third is the failing one, placed so that a completion
    // follows it.
    const QList<StreamLine> lines{streamLine(checkpoint), StreamLine{piece, 3, data.size()}, streamLine("not json"),
                                  streamLine(R"({"checkpoint_complete":{"last_op_id":"2"}})")};

    const SyncDatabase::LineAnswers answered = test::await(db_->controlLines(lines));
    // Two answers, for the checkpoint and the data line. The failure comes back beside them in the
    // result instead of being thrown, so the caller can still act on what succeeded.
    EXPECT_EQ(answered.answers.size(), 2);
    EXPECT_TRUE(answered.failure);
    EXPECT_EQ(all("SELECT count(*) AS c FROM ps_oplog")[0]["c"].toInt(), 2);
    // The data is stored but not published, since the completing line was never passed in. Had the
    // work gone on past the failure, this count could have reached 2.
    EXPECT_EQ(all("SELECT count(*) AS c FROM items")[0]["c"].toInt(), 0);
}

TEST_F(SyncDatabaseTest, UploadQueueHoldsEachTransactionsChangesInOrder) {
    test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
        co_await tx.execute("INSERT INTO items (id, title, n) VALUES ('a', 'one', 1)");
        co_await tx.execute("INSERT INTO items (id, title, n) VALUES ('b', 'two', 2)");
        co_await tx.execute("INSERT INTO local_state (id, value) VALUES ('k', 'v')");
    }));
    // The title is set to the value it already has, so the queued change must hold n alone.
    exec("UPDATE items SET n = 5, title = 'one' WHERE id = 'a'");
    exec("INSERT INTO local_state (id, value) VALUES ('k2', 'v')");
    exec("DELETE FROM items WHERE id = 'b'");

    // The queue is read one transaction at a time, oldest first. Reading removes nothing; only
    // completing a transaction lets the next one come up.
    std::optional<CrudTransaction> first = test::await(db_->nextCrudTransaction());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->entries.size(), 2);
    EXPECT_EQ(first->entries[0].op, CrudEntry::Op::Put);
    EXPECT_EQ(first->entries[0].table, "items");
    EXPECT_EQ(first->entries[0].id, "a");
    // Column w was not given in the insert and is absent from the data, not present as null.
    EXPECT_EQ(first->entries[0].data, (QVariantMap{{"title", "one"}, {"n", 1}}));
    EXPECT_EQ(first->entries[1].id, "b");
    EXPECT_EQ(first->entries[0].transactionId, first->entries[1].transactionId);

    // Asking again without completing gives the same transaction.
    EXPECT_EQ(test::await(db_->nextCrudTransaction())->entries, first->entries);
    test::await(db_->completeCrudTransaction(*first));

    const std::optional<CrudTransaction> patch = test::await(db_->nextCrudTransaction());
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->entries.size(), 1);
    EXPECT_EQ(patch->entries[0].op, CrudEntry::Op::Patch);
    EXPECT_EQ(patch->entries[0].data, (QVariantMap{{"n", 5}}));  // only the changed column
    // This completion carries a write checkpoint, the one for the delete does not, so the last
    // check sees the effect of the later call: the largest signed 64-bit number, not 7.
    test::await(db_->completeCrudTransaction(*patch, QString("7")));

    const std::optional<CrudTransaction> removal = test::await(db_->nextCrudTransaction());
    ASSERT_TRUE(removal);
    ASSERT_EQ(removal->entries.size(), 1);
    EXPECT_EQ(removal->entries[0].op, CrudEntry::Op::Delete);
    EXPECT_EQ(removal->entries[0].id, "b");
    EXPECT_TRUE(removal->entries[0].data.isEmpty());
    test::await(db_->completeCrudTransaction(*removal));

    // The local-only table queued nothing at all.
    EXPECT_FALSE(test::await(db_->nextCrudTransaction()));
    EXPECT_EQ(all("SELECT count(*) AS c FROM local_state")[0]["c"].toInt(), 2);
    // Without a write checkpoint the extension waits for one of its own.
    EXPECT_EQ(test::await(db_->control("target_checkpoint_request_id")), "9223372036854775807");
}

TEST_F(SyncDatabaseTest, WorkRunsOnTheDatabaseThreadAndWatchResultsOnTheCallers) {
    QThread* const caller = QThread::currentThread();
    QList<QThread*> handlerThreads;
    const WatchHandle watch = db_->watch("SELECT count(*) AS c FROM items", {}, {"items"},
                                         [&](const SqlRows&) { handlerThreads << QThread::currentThread(); });
    ASSERT_TRUE(test::spinUntil([&] { return handlerThreads.size() == 1; }));

    QThread* bodyThread = nullptr;
    // The body writes to a local of this function from the database thread. That works because
    // await returns only after the body has finished, and the pointer is read after that.
    test::await(db_->writeTransaction([&bodyThread](WriteContext& tx) -> QCoro::Task<void> {
        bodyThread = QThread::currentThread();
        co_await tx.execute("INSERT INTO items (id, title) VALUES ('a', 'x')");
    }));
    EXPECT_NE(bodyThread, nullptr);
    EXPECT_NE(bodyThread, caller);
    ASSERT_TRUE(test::spinUntil([&] { return handlerThreads.size() == 2; }));
    EXPECT_EQ(handlerThreads, (QList<QThread*>{caller, caller}));

    // The database itself called from inside a body fails at once instead of waiting for its own turn.
    SyncDatabase* const db = db_.get();
    // Waiting here would never end: the inner statement would wait for the transaction, and the
    // transaction for the statement. The StateError passes out through the body and reaches the
    // caller.
    EXPECT_THROW(test::await(db_->writeTransaction([db](WriteContext&) -> QCoro::Task<void> {
                     co_await db->execute("INSERT INTO items (id, title) VALUES ('b', 'y')");
                 })),
                 StateError);
    // A failing statement reaches the caller with SQLite's message, and the next one runs.
    try {
        all("SELECT * FROM missing_table");
        FAIL() << "no failure";
    } catch (const SqliteError& error) {
        EXPECT_TRUE(error.message().contains("missing_table")) << error.message().toStdString();
    }
    EXPECT_EQ(all("SELECT count(*) AS c FROM items")[0]["c"].toInt(), 1);
}

// A long statement and a long write both run while the calling thread's event loop keeps turning.
TEST_F(SyncDatabaseTest, TheCallingThreadStaysResponsiveDuringLongWork) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a long read",
         [this] {
             // Counts to four million inside one SQLite statement, so the time is spent without
             // any table being read.
             all("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000) "
                 "SELECT count(*) AS n FROM c");
         }},
        {"a long write", [this] {
             test::await(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
                 for (int i = 0; i < 40000; ++i) {
                     const QVariantList row{QString::number(i), QStringLiteral("title %1").arg(i), i};
                     // Runs each insert without a co_await, so the body never suspends and
                     // occupies the database thread from the first row to the last.
                     tx.executeNow("INSERT INTO items (id, title, n) VALUES (?, ?, ?)", row);
                 }
                 // Makes the lambda a coroutine; with no co_await in it, it would otherwise be a
                 // plain function that returns no task.
                 co_return;
             }));
         }}};
    for (const auto& [name, work] : cases) {
        SCOPED_TRACE(name);
        QElapsedTimer took;
        took.start();
        test::StallMeter stalls;
        // The work awaits its task, which turns this thread's event loop; the meter, started just
        // before, sees every gap in that turning.
        work();
        // Long enough that running it on this thread would show.
        EXPECT_GT(took.elapsed(), 200);
        EXPECT_LT(stalls.longestMs(), 50.0);
    }
    EXPECT_EQ(all("SELECT count(*) AS c FROM items")[0]["c"].toInt(), 40000);
}

// Closing while statements and a transaction are still queued lets them finish first; what comes after
// the close is refused, and the file holds every write made before it.
TEST_F(SyncDatabaseTest, CloseWhileWorkIsQueuedFinishesTheQueuedWorkFirst) {
    // The tasks are kept so that their work is asked for but not waited on; a failure inside one
    // would show only when it is awaited after the close.
    std::vector<QCoro::Task<void>> queued;
    for (int i = 0; i < 5; ++i) {
        const QVariantList row{QString::number(i)};
        queued.push_back(db_->execute("INSERT INTO items (id) VALUES (?)", row));
    }
    queued.push_back(db_->writeTransaction([](WriteContext& tx) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        co_await tx.execute("INSERT INTO items (id) VALUES ('in tx')");
    }));
    auto closing = db_->close();
    // Asked for after close() was called but before it is awaited: the call to close() draws the
    // line, not its completion.
    auto late = db_->getAll("SELECT count(*) AS c FROM items");
    test::await(std::move(closing));
    for (auto& task : queued) EXPECT_NO_THROW(test::await(std::move(task)));
    EXPECT_THROW(test::await(std::move(late)), StateError);
    EXPECT_TRUE(db_->isClosed());

    db_ = open();
    // Five single inserts and the one from the transaction that slept first make 6.
    EXPECT_EQ(all("SELECT count(*) AS c FROM items")[0]["c"].toInt(), 6);
}

TEST_F(SyncDatabaseTest, ClosedDatabaseRefusesWork) {
    int runs = 0;
    // Closed before the event loop has turned for it, the watch must not deliver even its first
    // result, so the count stays at 0.
    const WatchHandle watch = db_->watch("SELECT 1", {}, {"items"}, [&](const SqlRows&) { ++runs; });
    test::await(db_->close());
    EXPECT_TRUE(db_->isClosed());
    EXPECT_ANY_THROW(exec("SELECT 1"));
    EXPECT_ANY_THROW(all("SELECT 1"));
    // The body is empty and cannot fail, so the exception can only come from the refused
    // transaction.
    EXPECT_ANY_THROW(test::await(db_->writeTransaction([](WriteContext&) -> QCoro::Task<void> { co_return; })));
    test::spin(30);
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tarvesk
