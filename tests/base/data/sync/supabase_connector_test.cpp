/*
 * Checks the connector's pure helpers first (classifying refusals, encoding changes, cutting them
 * into calls), then whole uploads against a running local backend. In the upload tests local
 * writes fill the device's queue, uploadData is called by hand to send them, and the server's
 * database file is opened beside the server to see what arrived. A refused upload either stays
 * queued for another try or leaves the queue for upload_rejections. No test here connects the
 * device for syncing, so the queue changes only when a test writes or uploads.
 */
#include "base/data/sync/supabase_connector.h"
#include "base/data/database/app_database.h"
#include "base/data/database/deliveries_dao.h"
#include "base/data/services/backend_client.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(SupabaseConnectorTest, RefusalsAreClassifiedByCodeThenByMessage) {
    struct Case {
        QString code;
        QString message;
        Refusal expected;
    };
    // The message matters where the code says too little: P0001 is retried for the two "not
    // writable" texts and parked for another one. Neighbouring codes mark the borders, such as 408
    // and 429 retried but 410 parked, or 599 retried but 5000 parked.
    const QList<Case> cases = {
        {u""_s, u"anything"_s, Refusal::retry},
        {u"PGRST301"_s, u"JWT invalid"_s, Refusal::retry},
        {u"PGRST303"_s, u"JWT expired"_s, Refusal::retry},
        {u"23505"_s, u"duplicate key"_s, Refusal::park},
        {u"401"_s, u"x"_s, Refusal::retry},
        {u"503"_s, u"x"_s, Refusal::retry},
        {u"4010"_s, u"x"_s, Refusal::retry},  // begins with 40
        {u"22001"_s, u"value too long"_s, Refusal::park},
        {u"08006"_s, u"connection failure"_s, Refusal::retry},
        {u"53300"_s, u"too many connections"_s, Refusal::retry},
        {u"57014"_s, u"canceled"_s, Refusal::retry},
        {u"408"_s, u"x"_s, Refusal::retry},
        {u"429"_s, u"x"_s, Refusal::retry},
        {u"599"_s, u"x"_s, Refusal::retry},
        {u"5000"_s, u"x"_s, Refusal::park},  // the status pattern matches the whole code only
        {u"400"_s, u"x"_s, Refusal::retry},  // so does a bare HTTP status 40x
        {u"410"_s, u"x"_s, Refusal::park},
        {u"P0001"_s, u"Column not writable: machines.x"_s, Refusal::retry},
        {u"P0001"_s, u"Table not writable: weather"_s, Refusal::retry},
        {u"P0001"_s, u"something else"_s, Refusal::park},
        {u"PGRST202"_s, u"Could not find the function"_s, Refusal::retry},
        {u"PGRST204"_s, u"x"_s, Refusal::park},
        {u"42883"_s, u"function does not exist"_s, Refusal::retry},
        {u"42P01"_s, u"relation does not exist"_s, Refusal::retry},
        {u"42501"_s, u"permission denied for table machines"_s, Refusal::park},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SupabaseConnector::classifyRefusal(c.code, c.message), c.expected)
            << c.code.toStdString() << " / " << c.message.toStdString();
}

TEST(SupabaseConnectorTest, ChangesAreEncodedInOrderWithSettingValuesDecoded) {
    auto entry = [](CrudEntry::Op op, const QString& table, const QVariantMap& data) {
        CrudEntry e;
        e.op = op;
        e.table = table;
        e.id = u"r-1"_s;
        e.data = data;
        return e;
    };
    // In app_settings the value column holds JSON as text, so "8.5" has to leave as the number
    // 8.5, while the key column stays a string.
    const EncodedChange number = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"app_settings"_s, {{u"key"_s, u"k"_s}, {u"value"_s, u"8.5"_s}}));
    EXPECT_EQ(number.data.value(u"value"_s), QJsonValue(8.5));
    EXPECT_EQ(number.data.value(u"key"_s), QJsonValue(u"k"_s));
    // "abc" is not valid JSON; it is sent as the plain string instead of failing or being lost.
    const EncodedChange text =
        SupabaseConnector::encodeChange(entry(CrudEntry::Op::Patch, u"app_settings"_s, {{u"value"_s, u"abc"_s}}));
    EXPECT_EQ(text.data.value(u"value"_s), QJsonValue(u"abc"_s));
    EXPECT_EQ(text.op, u"PATCH"_s);
    const EncodedChange object = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"app_settings"_s, {{u"value"_s, uR"({"a":[1,2]})"_s}}));
    EXPECT_EQ(object.data.value(u"value"_s), QJsonValue(QJsonDocument::fromJson(R"({"a":[1,2]})").object()));
    // Other tables keep their texts as they are.
    const EncodedChange other = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"machines"_s, {{u"code"_s, u"12"_s}, {u"sort_order"_s, 3}}));
    EXPECT_EQ(other.data.value(u"code"_s), QJsonValue(u"12"_s));
    EXPECT_EQ(other.data.value(u"sort_order"_s), QJsonValue(3));
    const EncodedChange removal = SupabaseConnector::encodeChange(entry(CrudEntry::Op::Delete, u"machines"_s, {}));
    // The comparison of the exact text fixes the member order as table, id, op, data, and shows
    // that a removal still carries an empty data object.
    EXPECT_EQ(removal.toJson(), R"({"table":"machines","id":"r-1","op":"DELETE","data":{}})");

    // The removal was encoded last but is listed first: the output follows the list it is given.
    const QByteArray list = SupabaseConnector::changeListJson({removal, number});
    EXPECT_TRUE(list.startsWith(R"([{"table":"machines","id":"r-1","op":"DELETE","data":{}},{"table":"app_settings")"));
    EXPECT_TRUE(QJsonDocument::fromJson(list).isArray());
}

TEST(SupabaseConnectorTest, SchemaVersionsAreReadFromNumbersAndDecimalTexts) {
    // The text is read as JSON: 12.9 is cut to 12, and a JSON string counts if it holds a decimal
    // number. Null, a boolean, an array, an empty text and anything unreadable give 0, while a
    // negative number keeps its sign.
    const QList<std::pair<QString, qint64>> cases = {
        {u"12"_s, 12},  {u"12.9"_s, 12}, {uR"("11")"_s, 11}, {u"abc"_s, 0}, {uR"("x")"_s, 0},
        {u"null"_s, 0}, {u"true"_s, 0},  {u"[12]"_s, 0},     {u""_s, 0},    {u"-3"_s, -3},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(SupabaseConnector::versionFromValue(text), version) << text.toStdString();
    EXPECT_EQ(SchemaBehindException(11).message(),
              u"Database schema 11 is older than the app needs (12); uploads are held back."_s);
}

TEST(SupabaseConnectorTest, TheRefusalLineNamesTheDistinctTablesInFirstSeenOrder) {
    const QList<EncodedChange> changes = {{u"machines"_s, u"a"_s, u"PUT"_s, {}},
                                          {u"device_status"_s, u"b"_s, u"PUT"_s, {}},
                                          {u"machines"_s, u"c"_s, u"DELETE"_s, {}}};
    // Three changes touch two tables; machines comes first and again last, yet is named once, at
    // its first place.
    EXPECT_EQ(SupabaseConnector::refusalLine(Refusal::park, u"42501"_s, u"permission denied"_s, changes),
              u"Upload park: [42501] permission denied (machines,device_status)"_s);
    // An empty code and an empty list still leave their brackets, so the line keeps its shape.
    EXPECT_EQ(SupabaseConnector::refusalLine(Refusal::retry, u""_s, u"m"_s, {}), u"Upload retry: [] m ()"_s);
    // The list with machines in it is reportable although device_status is there too;
    // device_status alone, even twice, is not, and neither is an empty list.
    EXPECT_TRUE(SupabaseConnector::isReportable(changes));
    EXPECT_FALSE(SupabaseConnector::isReportable({changes.at(1), changes.at(1)}));
    EXPECT_FALSE(SupabaseConnector::isReportable({}));
}

TEST(SupabaseConnectorTest, LongListsAreCutIntoCallsWithinTheCapsInQueueOrder) {
    // Each change is its index padded with zeros to a fixed width: the sizes can be computed
    // exactly, and a lost or swapped change shows up in the joined list.
    auto changes = [](qsizetype count, qsizetype bytes = 10) {
        QList<QByteArray> list;
        for (qsizetype n = 0; n < count; ++n) list.append(QByteArray::number(n).rightJustified(bytes, '0'));
        return list;
    };
    // The size of a call body without changes. Byte limits below are given as this plus the room
    // left for changes, so they hold whatever the wrapper's length is.
    const qsizetype frame = SupabaseConnector::callBody({}).size();
    // In the last case the limit leaves 10 bytes for changes. The 100-byte one can be neither
    // split nor dropped, so it gets a call of its own over the limit, and its small neighbours are
    // sent separately before and after it.
    const struct {
        const char* what;
        QList<QByteArray> changes;
        qsizetype maxChanges;
        qsizetype maxBytes;
        QList<qsizetype> sizes;
    } cases[] = {
        {"nothing queued", {}, 2000, 1 << 20, {}},
        {"at the cap", changes(2000), 2000, 1 << 20, {2000}},
        {"one over the cap", changes(2001), 2000, 1 << 20, {2000, 1}},
        {"an import of 4500", changes(4500), 2000, 1 << 20, {2000, 2000, 500}},
        // Three 10-byte changes and their commas fit in frame + 33 bytes, a fourth does not.
        {"by bytes", changes(7), 2000, frame + 33, {3, 3, 1}},
        {"a change over the byte budget goes alone",
         QList<QByteArray>{"a", QByteArray(100, 'b'), "c"},
         2000,
         frame + 10,
         {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<QList<QByteArray>> calls = SupabaseConnector::batches(c.changes, c.maxChanges, c.maxBytes);
        QList<qsizetype> sizes;
        QList<QByteArray> joined;
        for (const QList<QByteArray>& call : calls) {
            sizes.append(call.size());
            joined += call;
            // A call of one change may exceed the byte limit, as an oversized change has to go
            // somewhere; only calls that combine changes are held to it.
            if (call.size() > 1) {
                EXPECT_LE(SupabaseConnector::callBody(call).size(), c.maxBytes);
            }
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(joined, c.changes);  // nothing lost, nothing reordered
    }
    const QJsonDocument body = QJsonDocument::fromJson(SupabaseConnector::callBody({R"({"a":1})", R"({"b":2})"}));
    EXPECT_EQ(body.object().value(u"changes"_s).toArray().size(), 2);
}

// Uploads over the real local backend, called by hand so each call's effect can be checked.
class ConnectorUploadTest : public test::TempDirTest {
protected:
    // If the server does not start, the assertion leaves SetUp before device_ exists, and
    // GoogleTest then skips the test body, which would use the null pointer.
    void SetUp() override {
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        device_ = std::make_unique<test::Device>(path(u"device.sqlite"_s), server_.url(), u"manager"_s);
    }

    // The server's file, read beside the running server.
    SqliteConnection serverFile() {
        // The running server may hold a lock on the file; the timeout makes a statement wait up to
        // five seconds for it instead of failing at once as busy.
        SqliteConnection file(server_.databaseFile());
        sqlite3_busy_timeout(file.handle(), 5000);
        return file;
    }
    // For queries that select a single number. No row also gives 0, so the result cannot tell an
    // empty answer from a count of zero.
    qint64 onServer(const QString& sql, const QVariantList& args = {}) {
        const SqlRows rows = serverFile().select(sql, args);
        return rows.isEmpty() || rows[0].isEmpty() ? 0 : rows[0].first().toLongLong();
    }

    // One local transaction of `count` trucks, as an import writes them; their ids in queue order.
    QStringList importTrucks(int count) {
        // The device has not synced, so the client and status ids are taken from the server's
        // file; the trucks then refer to rows the server has.
        SqliteConnection file = serverFile();
        const QString client = file.select(u"SELECT id FROM clients LIMIT 1"_s).value(0).value(u"id"_s).toString();
        const QString status =
            file.select(u"SELECT id FROM delivery_statuses LIMIT 1"_s).value(0).value(u"id"_s).toString();
        QList<NewDelivery> trucks;
        for (int n = 0; n < count; ++n) {
            NewDelivery truck;
            truck.clientId = client;
            truck.scheduledDate = QDate::currentDate();
            truck.statusId = status;
            truck.notes = QString::number(n);
            trucks.append(truck);
        }
        SyncDatabase& database = device_->database();
        // The DAO asks for its database through a coroutine. The lambda captures a reference,
        // which stays valid because device_ owns the database and outlives the await below.
        DeliveriesDao dao([&database]() -> QCoro::Task<AppDatabase> { co_return AppDatabase(database); },
                          [] { return QDateTime::currentMSecsSinceEpoch(); });
        return test::await(dao.add(trucks));
    }

    // How many of the ids the server holds, each once.
    qint64 onServerOnce(const QStringList& ids) {
        // Adds up one count per id, so the sum equals the number of ids when each is held once.
        // All the lookups share one connection.
        SqliteConnection file = serverFile();
        qint64 found = 0;
        for (const QString& id : ids)
            found += file.select(u"SELECT count(*) AS c FROM deliveries WHERE id = ?"_s, {id})
                         .value(0)
                         .value(u"c"_s)
                         .toLongLong();
        return found;
    }
    // What the server logged for these rows: a replay that changes nothing leaves it as it was.
    QString logOf(const QStringList& ids) {
        // Each row adds its operation ids, its last operation ids in the buckets and its number of
        // events. A row with operation 7 in both tables and one event gives "7/7/1;", so a replay
        // that wrote anything more would change the text.
        SqliteConnection file = serverFile();
        QString log;
        for (const QString& id : ids) {
            const SqlRows rows = file.select(
                u"SELECT (SELECT group_concat(op_id) FROM sync_ops WHERE table_name = 'deliveries' AND row_id = ?1) AS ops,"
                " (SELECT group_concat(last_op_id) FROM sync_bucket_rows WHERE table_name = 'deliveries' AND row_id = ?1) AS buckets,"
                " (SELECT count(*) FROM delivery_events WHERE delivery_id = ?1) AS events"_s,
                {id});
            log += rows.value(0).value(u"ops"_s).toString() + u'/' + rows.value(0).value(u"buckets"_s).toString() +
                   u'/' + rows.value(0).value(u"events"_s).toString() + u';';
        }
        return log;
    }

    test::LocalBackend server_;
    std::unique_ptr<test::Device> device_;
};

TEST_F(ConnectorUploadTest, AnImportOverTheCapUploadsWholeAndInOrder) {
    // A call takes at most 2000 changes, so these go as 2000 and 500.
    const QStringList ids = importTrucks(2500);
    ASSERT_EQ(device_->pending(), 2500);

    test::await(device_->connector()->uploadData(device_->database()));
    EXPECT_EQ(device_->pending(), 0);
    EXPECT_EQ(device_->count(u"SELECT count(*) FROM upload_rejections"_s), 0);
    EXPECT_EQ(onServerOnce(ids), 2500);
    // The server applied them in queue order, across the calls too.
    QStringList applied;
    // The log may hold deliveries that this test did not write, so it is filtered by id. Comparing
    // whole lists then catches missing, repeated and reordered rows alike.
    for (const SqlRow& row : serverFile().select(
             u"SELECT row_id FROM sync_ops WHERE table_name = 'deliveries' AND op = 'PUT' ORDER BY op_id"_s))
        if (ids.contains(row.value(u"row_id"_s).toString())) applied.append(row.value(u"row_id"_s).toString());
    EXPECT_EQ(applied, ids);
}

// The second of three calls finds the server's file locked: the server refuses it as temporary, the
// transaction stays queued, and trying again replays the first call without changing anything it wrote.
TEST_F(ConnectorUploadTest, ACallFailingMidwayIsRetriedAndTheReplayIsANoOp) {
    // 4500 changes make calls of 2000, 2000 and 500, which leaves a stretch between the first and
    // the last call in which to take the lock.
    const QStringList ids = importTrucks(4500);
    // Longer than the server waits for its lock, so its refusal arrives.
    device_->backend().setTimeoutMs(30000);
    // The upload is started without being awaited, so the test can step in while it runs. Its end
    // shows as a value in uploaded or an exception in failure, which must both outlive the task.
    std::optional<bool> uploaded;
    std::exception_ptr failure;
    const QCoro::Task<void> upload =
        test::detail::capture(device_->connector()->uploadData(device_->database()), uploaded, failure);

    // Hold the server's write lock once the first call is in and before the last one is.
    SqliteConnection lock = serverFile();
    sqlite3_busy_timeout(lock.handle(), 60000);  // a call in progress keeps it for a while
    qint64 applied = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // Looks for one id only, which keeps the polling cheap; a call's changes arrive
            // together, so the first id means the first call is in.
            applied = onServerOnce(ids.mid(0, 1));
            if (applied == 0) return false;
            lock.execute(u"BEGIN IMMEDIATE"_s);
            // Counted only now that the write lock is held and the number can no longer move. It
            // is 2000, or 4000 if the second call got in before the lock.
            applied = onServerOnce(ids);
            return true;
        },
        60000));
    ASSERT_GT(applied, 0);
    ASSERT_LT(applied, 4500) << "every call went through before the lock was taken";
    // The lock has to stay until the upload has ended; released earlier, it would let the waiting
    // call through and nothing would fail.
    ASSERT_TRUE(test::spinUntil([&] { return uploaded || failure; }, 60000));
    lock.execute(u"ROLLBACK"_s);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& error) {
        EXPECT_EQ(SupabaseConnector::classifyRefusal(error.code(), error.message()), Refusal::retry)
            << error.code().toStdString();
    }
    // The queue is cleared per transaction, not per call: all 4500 are still pending although the
    // server already holds the first ones.
    EXPECT_EQ(device_->pending(), 4500);
    EXPECT_EQ(device_->count(u"SELECT count(*) FROM upload_rejections"_s), 0);
    // Calls go out in queue order, so the rows the server holds are exactly the first ones of the
    // list.
    const QStringList first = ids.mid(0, applied);
    const QString logBefore = logOf(first);

    test::await(device_->connector()->uploadData(device_->database()));
    EXPECT_EQ(device_->pending(), 0);
    EXPECT_EQ(onServerOnce(ids), 4500);
    // The second upload sent these rows again, and their operations, bucket entries and events are
    // the same as before it.
    EXPECT_EQ(logOf(first), logBefore);
}

// A refusal in a later call parks only what the server does not hold: the calls before it stay applied.
TEST_F(ConnectorUploadTest, ARefusalInALaterCallParksOnlyTheChangesFromThatCallOn) {
    // All inserts share one local transaction, so they are uploaded as one unit. Numbers 0 to 1999
    // fill the first call, and 2000 to 2002 make up the second, with the overlong id in the
    // middle.
    auto write = [](AppDatabase tx) -> QCoro::Task<void> {
        for (int n = 0; n < 2003; ++n) {
            // An id longer than the backend takes, in the second call.
            const QString id = n == 2001 ? QString(70, u'x') : u"bulk-"_s + QString::number(n);
            const QVariantList row{id, u"عميل "_s + QString::number(n), n};
            co_await tx.execute(u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)"_s, row);
        }
    };
    test::await(AppDatabase(device_->database()).transaction(std::move(write)));

    test::await(device_->connector()->uploadData(device_->database()));
    // Parked changes leave the queue as well, so a refusal that would come again each time does
    // not hold up later uploads.
    EXPECT_EQ(device_->pending(), 0);
    // The pattern would also match bulk-2000 and bulk-2002, so exactly 2000 shows that the refused
    // call applied none of its changes.
    EXPECT_EQ(onServer(u"SELECT count(*) FROM clients WHERE id LIKE 'bulk-%'"_s), 2000);
    const SqlRows rejections = device_->rows(u"SELECT payload, reason FROM upload_rejections"_s);
    ASSERT_EQ(rejections.size(), 1);
    EXPECT_TRUE(rejections[0][u"reason"_s].toString().contains(u"longer than"_s));
    const QJsonArray payload = QJsonDocument::fromJson(rejections[0][u"payload"_s].toString().toUtf8()).array();
    QStringList parked;
    for (const QJsonValue& change : payload) parked.append(change.toObject().value(u"id"_s).toString());
    // The valid neighbours of the refused row are parked with it, in queue order, since the server
    // took nothing from their call.
    EXPECT_EQ(parked, (QStringList{u"bulk-2000"_s, QString(70, u'x'), u"bulk-2002"_s}));
}

// A call the backend cancels at its statement timeout each time is tried a bounded number of times,
// then parked with the timeout as its reason; other refusals keep their own handling meanwhile.
TEST_F(ConnectorUploadTest, StatementTimeoutsInARowEndParked) {
    // Unlike classifyRefusal, which sees a single refusal, refusalOfCall remembers earlier
    // timeouts, so the whole test has to use the same connector.
    SupabaseConnector& connector = *device_->connector();
    const QString timeout = u"canceling statement due to statement timeout"_s;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The first kTimeoutTries - 1 timeouts are retried and the next one is parked. The other
        // two refusals in between neither add to the count nor reset it, and the second round
        // shows that parking starts it again from zero.
        for (int n = 1; n < SupabaseConnector::kTimeoutTries; ++n) {
            EXPECT_EQ(connector.refusalOfCall(u"57014"_s, timeout), Refusal::retry) << n;
            EXPECT_EQ(connector.refusalOfCall(u"08006"_s, u"connection failure"_s), Refusal::retry);
            EXPECT_EQ(connector.refusalOfCall(u"23505"_s, u"duplicate key"_s), Refusal::park);
        }
        EXPECT_EQ(connector.refusalOfCall(u"57014"_s, timeout), Refusal::park);
    }

    // A call that goes through starts the count again.
    EXPECT_EQ(connector.refusalOfCall(u"57014"_s, timeout), Refusal::retry);
    importTrucks(1);
    test::await(connector.uploadData(device_->database()));
    // One timeout was counted before the upload. Had it been kept, the last pass of this loop
    // would be number kTimeoutTries and come back as park.
    for (int n = 1; n < SupabaseConnector::kTimeoutTries; ++n)
        EXPECT_EQ(connector.refusalOfCall(u"57014"_s, timeout), Refusal::retry) << n;
}

class ConnectorOwnerTest : public test::TempDirTest {};

TEST_F(ConnectorOwnerTest, AfterTheUserChangedTheConnectorGivesNoCredentialsAndUploadsNothing) {
    test::LocalBackend server;
    ASSERT_TRUE(server.start(path(u"server.sqlite"_s))) << server.output().toStdString();
    test::SignedInClient manager(server.url(), u"manager"_s, u"s"_s);
    BackendClient& backend = manager.client;
    std::unique_ptr<SyncDatabase> database =
        test::await(SyncDatabase::open(path(u"d.sqlite"_s), u"k"_s, sessionSchema()));
    test::await(database->execute(u"INSERT INTO clients (id, name_ar) VALUES ('c-1', 'x')"_s));

    // A connector is tied to one user id when it is made; this one gets the id of the user signed
    // in to the backend.
    SupabaseConnector mine(backend, server.url(), *backend.currentUserId());
    const std::optional<SyncCredentials> credentials = test::await(mine.fetchCredentials());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->endpoint, server.url());
    EXPECT_EQ(credentials->token, backend.currentSession()->accessToken);

    // Same backend and same session, but tied to an id that is not the signed-in user's.
    SupabaseConnector previousUsers(backend, server.url(), u"previous-user"_s);
    // For credentials the mismatch gives an empty result, whereas the upload below throws.
    EXPECT_FALSE(test::await(previousUsers.fetchCredentials()));
    try {
        test::await(previousUsers.uploadData(*database));
        FAIL() << "uploaded for another user";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), u"Account changed"_s);
    }
    // The insert is still in the queue table: the refused upload neither sent nor dropped it, so
    // the right user's connector can deliver it afterwards.
    EXPECT_EQ(test::await(database->getAll(u"SELECT count(*) AS c FROM ps_crud"_s))[0][u"c"_s].toInt(), 1);

    // The connector's own user uploads it.
    test::await(mine.uploadData(*database));
    EXPECT_EQ(test::await(database->getAll(u"SELECT count(*) AS c FROM ps_crud"_s))[0][u"c"_s].toInt(), 0);
    test::await(database->close());
}

}  // namespace
}  // namespace tarvesk
