#include "server/bucket_compactor.h"
#include "server/row_store.h"
#include "tests/server/server_fixture.h"
#include "tests/server/sync_stream_reader.h"

#include <QElapsedTimer>
#include <QThread>

#include <random>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kCore = u"core[]"_s;
const QString kFinance = u"finance[]"_s;

// The bucket log under compaction, written straight through the server's store (the running server
// shares the file), and read by devices over the server's stream.
class CompactionTest : public ManagerServerTest {
protected:
    void SetUp() override {
        ManagerServerTest::SetUp();
        if (HasFatalFailure()) return;
        store_ = std::make_unique<server::Store>(databaseFile());
    }

    // One transaction of writes through the row store, logged like the server logs them.
    void write(const std::function<void(server::RowStore&)>& work) {
        store_->locked([&](server::SqlDatabase& db) {
            server::SqlTransaction transaction(db);
            server::RowStore rows(db);
            work(rows);
            rows.flushLog();
            transaction.commit();
            return 0;
        });
    }
    const TableDefinition& table(const QString& name) { return *store_->schema().table(name); }
    static QString clientId(int n) { return u"client-"_s + QString::number(n); }

    // `rows` clients, then `edits` edits, each of a row picked at random and logged on its own, in
    // transactions of 10,000.
    void clientHistory(int rows, int edits) {
        write([&](server::RowStore& store) {
            for (int n = 0; n < rows; ++n)
                store.put(table(u"clients"_s), clientId(n),
                          {{u"name_ar"_s, u"عميل "_s + QString::number(n)},
                           {u"sort_order"_s, qlonglong(n)},
                           {u"active"_s, qlonglong(1)}});
        });
        std::mt19937 random(7);
        for (int done = 0; done < edits; done += 10000) {
            write([&](server::RowStore& store) {
                for (int edit = done; edit < std::min(edits, done + 10000); ++edit) {
                    const int n = int(random() % rows);
                    store.update(table(u"clients"_s), clientId(n), {{u"sort_order"_s, qlonglong(edit + rows)}});
                    store.flushLog();
                }
            });
        }
    }

    struct Compacted {
        server::BucketCompactor::Result result;
        qint64 ms = 0;
    };
    Compacted compact(const QList<qint64>& held = {}) {
        QElapsedTimer timer;
        timer.start();
        const server::BucketCompactor::Result result = server::BucketCompactor(*store_, held).run();
        return {result, timer.elapsed()};
    }

    // Per bucket: its last op id and checksum, what every checkpoint carries.
    QMap<QString, std::pair<qint64, qint64>> bucketStates() {
        QMap<QString, std::pair<qint64, qint64>> states;
        for (const server::SqlRow& row : query(u"SELECT name, last_op_id, checksum FROM sync_buckets"_s))
            states.insert(row.value(0).toString(), {row.value(1).toLongLong(), row.value(2).toLongLong()});
        return states;
    }
    qint64 storedOps(const QString& bucket) {
        return scalar(u"SELECT COUNT(*) FROM sync_bucket_ops WHERE bucket = ?"_s, {bucket}).toLongLong();
    }
    qint64 lastOpId() { return scalar(u"SELECT MAX(op_id) FROM sync_bucket_ops"_s).toLongLong(); }

    // The device holds exactly the server's clients, with their values.
    void expectClientsAsOnServer(const DeviceModel& device) {
        const QList<server::SqlRow> rows = query(u"SELECT id, sort_order FROM clients"_s);
        EXPECT_EQ(device.rowCount(u"clients"_s), rows.size());
        for (const server::SqlRow& row : rows) {
            const std::optional<QJsonObject> held = device.row(u"clients"_s, row.value(0).toString());
            ASSERT_TRUE(held) << row.value(0).toString().toStdString();
            ASSERT_EQ(held->value(u"sort_order"_s).toInteger(), row.value(1).toLongLong())
                << row.value(0).toString().toStdString();
        }
    }

    // A whole round read by a device; the buckets whose checksums disagree are reported.
    Round sync(DeviceModel& device, const QJsonObject& request) {
        StreamReader reader(server_.port(), manager_, request);
        EXPECT_EQ(reader.status(), 200) << reader.errorBody().toStdString();
        const std::optional<Round> round = readRound(reader, 30000);
        EXPECT_TRUE(round);
        if (!round) return {};
        EXPECT_EQ(device.apply(*round), QStringList());
        return *round;
    }
    static qsizetype opsIn(const Round& round, const QString& bucket) {
        return std::count_if(round.ops.cbegin(), round.ops.cend(), [&](const auto& op) { return op.first == bucket; });
    }
    static QStringList kindsIn(const Round& round, const QString& bucket) {
        QStringList kinds;
        for (const auto& [name, op] : round.ops)
            if (name == bucket) kinds.append(op.value(u"op"_s).toString());
        return kinds;
    }

    std::unique_ptr<server::Store> store_;
};

TEST_F(CompactionTest, ANewDeviceDownloadsAboutTheRowsNotTheirHundredThousandEdits) {
    clientHistory(1000, 100000);
    const auto before = bucketStates();

    DeviceModel early;
    early.checkCounts = false;
    const Round full = sync(early, streamRequest(u"early"_s));
    const qsizetype sentBefore = opsIn(full, kCore);
    EXPECT_GT(sentBefore, 100000);

    const Compacted compacted = compact();
    RecordProperty("core_ops_sent_before", int(sentBefore));
    RecordProperty("compaction_ms", int(compacted.ms));
    RecordProperty("ops_before", int(compacted.result.opsBefore));
    RecordProperty("ops_after", int(compacted.result.opsAfter));
    EXPECT_EQ(bucketStates(), before);
    EXPECT_EQ(compacted.result.opsAfter,
              scalar(u"SELECT COUNT(*) FROM sync_bucket_ops"_s).toLongLong());
    EXPECT_EQ(scalar(u"SELECT op_count FROM sync_buckets WHERE name = ?"_s, {kCore}).toLongLong(), storedOps(kCore));

    // A new device: one PUT per row, at most one MOVE between two of them, the CLEAR in front.
    DeviceModel fresh;
    fresh.checkCounts = false;
    const Round first = sync(fresh, streamRequest(u"fresh"_s));
    const qsizetype sentAfter = opsIn(first, kCore);
    RecordProperty("core_ops_sent_after", int(sentAfter));
    const QStringList kinds = kindsIn(first, kCore);
    const qsizetype live =
        scalar(u"SELECT COUNT(*) FROM sync_bucket_rows WHERE bucket = ? AND live = 1"_s, {kCore}).toLongLong();
    EXPECT_EQ(kinds.count(u"PUT"_s), live);
    EXPECT_LE(kinds.count(u"MOVE"_s), live);
    EXPECT_LE(kinds.count(u"CLEAR"_s), 1);
    EXPECT_LT(sentAfter, sentBefore / 40);
    expectClientsAsOnServer(fresh);
    EXPECT_EQ(fresh.bucket(kCore).checksum, early.bucket(kCore).checksum);

    // The device that synced before it resumes with nothing to fetch, its checksums still right.
    const Round resumed = sync(early, early.resumeRequest(u"early"_s, full.completedAt));
    EXPECT_TRUE(resumed.ops.isEmpty());

    // Nothing changed since: a second compaction leaves the log as it is.
    EXPECT_EQ(compact().result.buckets, 0);
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM sync_bucket_ops"_s).toLongLong(), compacted.result.opsAfter);
}

// After a small write to a big bucket compaction reads what was written and the stretches around the
// rows it superseded, not the bucket, and leaves nothing that a pass over the whole bucket would change.
TEST_F(CompactionTest, ACompactionAfterASmallWriteReadsOnlyAroundWhatChanged) {
    clientHistory(3000, 3000);
    const Compacted whole = compact();
    EXPECT_GE(whole.result.opsRead, 6000);

    // The first live row (its older operations lie in the leading CLEAR), rows in the middle and at the
    // end, a removal, a removed row put back and a new row.
    const QString firstLive =
        scalar(u"SELECT o.row_id FROM sync_bucket_ops o JOIN sync_bucket_rows r ON r.table_name = o.table_name"
               " AND r.row_id = o.row_id AND r.bucket = o.bucket AND r.last_op_id = o.op_id"
               " WHERE o.bucket = ? AND o.op = 'PUT' ORDER BY o.op_id LIMIT 1"_s,
               {kCore})
            .toString();
    auto edit = [&](server::RowStore& rows, const QString& id, qint64 sortOrder) {
        rows.update(table(u"clients"_s), id, {{u"sort_order"_s, sortOrder}});
        rows.flushLog();
    };
    write([&](server::RowStore& rows) {
        edit(rows, firstLive, 90001);
        edit(rows, clientId(1500), 90002);
        edit(rows, clientId(1500), 90003);
        edit(rows, clientId(2999), 90004);
        rows.remove(table(u"clients"_s), clientId(2000));
        rows.flushLog();
        rows.remove(table(u"clients"_s), clientId(700));
        rows.flushLog();
        rows.put(table(u"clients"_s), clientId(700),
                 {{u"name_ar"_s, u"عميل 700"_s}, {u"sort_order"_s, qlonglong(90005)}, {u"active"_s, qlonglong(1)}});
        rows.put(table(u"clients"_s), u"client-new"_s,
                 {{u"name_ar"_s, u"عميل جديد"_s}, {u"sort_order"_s, qlonglong(90006)}, {u"active"_s, qlonglong(1)}});
        rows.flushLog();
    });
    const auto states = bucketStates();

    const Compacted small = compact();
    RecordProperty("ops_read_whole", int(whole.result.opsRead));
    RecordProperty("ops_read_after_small_write", int(small.result.opsRead));
    EXPECT_EQ(small.result.buckets, 1);
    EXPECT_LE(small.result.opsRead, 60);
    EXPECT_EQ(bucketStates(), states);
    EXPECT_EQ(scalar(u"SELECT op_count FROM sync_buckets WHERE name = ?"_s, {kCore}).toLongLong(), storedOps(kCore));

    // More small rounds, each compacted on its own: edits, removals and rows put back, some of them
    // next to each other in the log.
    std::mt19937 random(11);
    for (int round = 0; round < 5; ++round) {
        write([&](server::RowStore& rows) {
            for (int change = 0; change < 12; ++change) {
                const QString id = clientId(int(random() % 3000));
                if (change % 4 == 3) {
                    rows.remove(table(u"clients"_s), id);
                } else {
                    rows.put(table(u"clients"_s), id,
                             {{u"name_ar"_s, u"عميل"_s}, {u"sort_order"_s, qlonglong(round * 100 + change)},
                              {u"active"_s, qlonglong(1)}});
                }
                rows.flushLog();
            }
        });
        EXPECT_LE(compact().result.opsRead, 200) << "round " << round;
    }

    // The bucket's log, one line an operation.
    auto log = [&] {
        QStringList ops;
        for (const server::SqlRow& row :
             query(u"SELECT op_id || ' ' || op || ' ' || table_name || '/' || row_id || ' ' || checksum || ' '"
                   " || COALESCE(first_op_id, '') FROM sync_bucket_ops WHERE bucket = ? ORDER BY op_id"_s,
                   {kCore}))
            ops.append(row.value(0).toString());
        return ops;
    };
    const QStringList compacted = log();
    query(u"UPDATE sync_buckets SET compacted_op_id = 0"_s);
    const Compacted again = compact();
    EXPECT_GE(again.result.opsRead, qint64(compacted.size()));
    EXPECT_EQ(log(), compacted);

    DeviceModel fresh;
    fresh.checkCounts = false;
    sync(fresh, streamRequest(u"fresh"_s));
    expectClientsAsOnServer(fresh);
}

TEST_F(CompactionTest, ADeviceInTheMiddleOfASyncWhenCompactionRunsEndsWithTheRightRows) {
    clientHistory(1000, 30000);

    // One device goes on reading its round while compaction runs; another one's stream breaks off
    // after a few lines, and it comes back afterwards from where it stood in each bucket.
    DeviceModel reading;
    DeviceModel broken;
    reading.checkCounts = false;
    broken.checkCounts = false;
    StreamReader readingStream(server_.port(), manager_, streamRequest(u"reading"_s));
    Round readingRound;
    ASSERT_TRUE(readLines(readingStream, readingRound, 3));
    {
        StreamReader brokenStream(server_.port(), manager_, streamRequest(u"broken"_s));
        Round part;
        ASSERT_TRUE(readLines(brokenStream, part, 6));
        ASSERT_TRUE(part.completedAt.isEmpty());
        broken.applyOps(part.ops);
    }
    const qint64 stoppedAt = broken.bucket(kCore).lastOpId;
    ASSERT_GT(stoppedAt, 0);

    const auto before = bucketStates();
    compact();
    EXPECT_EQ(bucketStates(), before);
    // Where the broken stream stopped now lies inside one compacted operation.
    ASSERT_EQ(scalar(u"SELECT COUNT(*) FROM sync_bucket_ops WHERE bucket = ? AND first_op_id <= ? AND op_id > ?"_s,
                     {kCore, stoppedAt, stoppedAt})
                  .toInt(),
              1);

    // The reading device's round was read from one state of the file: it completes as it began.
    while (readingRound.completedAt.isEmpty()) ASSERT_TRUE(readLines(readingStream, readingRound, 1, 30000));
    EXPECT_EQ(reading.apply(readingRound), QStringList());
    expectClientsAsOnServer(reading);

    // The broken one gets the bucket again behind a CLEAR instead of counting part of it twice.
    const Round back = sync(broken, broken.resumeRequest(u"broken"_s, QString()));
    EXPECT_EQ(kindsIn(back, kCore).value(0), u"CLEAR"_s);
    expectClientsAsOnServer(broken);
    EXPECT_EQ(broken.bucket(kCore).checksum, reading.bucket(kCore).checksum);
}

TEST_F(CompactionTest, DevicesResumeFromHeldPositionsAndRemovalsStillReachThem) {
    const TableDefinition& clients = table(u"clients"_s);
    const TableDefinition& prices = table(u"plan_prices"_s);
    const QList<server::SqlRow> plans = query(u"SELECT id FROM client_plans ORDER BY id"_s);
    ASSERT_EQ(plans.size(), 2);
    const QString x = plans.at(0).value(0).toString();
    const QString y = plans.at(1).value(0).toString();
    auto edit = [&](server::RowStore& rows, const QString& id, qlonglong order) {
        rows.update(clients, id, {{u"sort_order"_s, order}});
    };
    write([&](server::RowStore& rows) {
        for (const QString& id : {u"a"_s, u"b"_s, u"c"_s})
            rows.put(clients, id, {{u"name_ar"_s, id}, {u"sort_order"_s, qlonglong(1)}, {u"active"_s, qlonglong(1)}});
        for (const QString& id : {x, y}) rows.put(prices, id, {{u"price_per_ton"_s, 10.0}, {u"created_at"_s, qlonglong(1)}});
    });
    DeviceModel one;
    one.checkCounts = false;
    const QString oneAt = sync(one, streamRequest(u"one"_s)).completedAt;
    ASSERT_TRUE(one.row(u"plan_prices"_s, x));

    // Then: the clients edited twice, one removed; one price removed, the other edited.
    write([&](server::RowStore& rows) {
        edit(rows, u"a"_s, 2);
        edit(rows, u"b"_s, 2);
        rows.remove(clients, u"c"_s);
        rows.remove(prices, x);
        rows.update(prices, y, {{u"price_per_ton"_s, 12.5}});
    });
    write([&](server::RowStore& rows) {
        edit(rows, u"a"_s, 3);
        edit(rows, u"b"_s, 3);
    });
    const auto before = bucketStates();
    compact({oneAt.toLongLong()});
    EXPECT_EQ(bucketStates(), before);

    // The device resumes from the position it was known to hold: only what is new reaches it, the moves
    // since it synced as one MOVE. The client's removal stays an operation of its own; the price's was
    // folded into the CLEAR in front of the finance bucket, which drops what the device held of it.
    const Round back = sync(one, one.resumeRequest(u"one"_s, oneAt));
    EXPECT_EQ(kindsIn(back, kCore), (QStringList{u"MOVE"_s, u"REMOVE"_s, u"PUT"_s, u"PUT"_s}));
    EXPECT_EQ(kindsIn(back, kFinance), (QStringList{u"CLEAR"_s, u"PUT"_s}));
    EXPECT_FALSE(one.row(u"clients"_s, u"c"_s));
    EXPECT_EQ(one.row(u"clients"_s, u"a"_s)->value(u"sort_order"_s).toInteger(), 3);
    EXPECT_FALSE(one.row(u"plan_prices"_s, x));
    EXPECT_EQ(one.row(u"plan_prices"_s, y)->value(u"price_per_ton"_s).toDouble(), 12.5);
    // The removed rows' entries went with their operations.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM sync_bucket_rows WHERE bucket = ?"_s, {kFinance}).toInt(), 1);

    // Without a held position the moves merge whole, and a new device still ends right.
    compact();
    DeviceModel fresh;
    fresh.checkCounts = false;
    sync(fresh, streamRequest(u"fresh"_s));
    EXPECT_EQ(fresh.bucket(kCore).checksum, one.bucket(kCore).checksum);
    EXPECT_EQ(fresh.bucket(kFinance).checksum, one.bucket(kFinance).checksum);
    EXPECT_FALSE(fresh.row(u"clients"_s, u"c"_s));
    EXPECT_FALSE(fresh.row(u"plan_prices"_s, x));
}

// A large apply_changes call is an import: the server compacts behind it, by itself, and keeps the
// position a device synced to resumable.
TEST_F(CompactionTest, TheServerCompactsAfterALargeImportAndKeepsADevicesPositionResumable) {
    auto import = [&](int round) {
        QJsonArray changes;
        for (int n = 0; n < 1000; ++n)
            changes.append(change(u"clients"_s, clientId(n), u"PUT"_s,
                                  {{u"name_ar"_s, u"عميل"_s}, {u"sort_order"_s, round}, {u"active"_s, 1}}));
        ASSERT_EQ(backend().applyChanges(changes, manager_).status, 200);
    };
    import(1);
    DeviceModel device;
    device.checkCounts = false;
    const QString syncedAt = sync(device, streamRequest(u"d"_s)).completedAt;
    import(2);
    import(3);

    // Both imports' superseded PUTs merge into MOVEs, split where the device stood.
    auto superseded = [&] {
        return scalar(u"SELECT COUNT(*) FROM sync_bucket_ops o JOIN sync_bucket_rows r ON r.table_name = o.table_name"
                      " AND r.row_id = o.row_id AND r.bucket = o.bucket"
                      " WHERE o.bucket = ? AND o.op IN ('PUT', 'REMOVE') AND r.last_op_id != o.op_id"_s,
                      {kCore})
            .toLongLong();
    };
    QElapsedTimer timer;
    timer.start();
    while (superseded() > 0 && timer.elapsed() < 10000) QThread::msleep(50);
    ASSERT_EQ(superseded(), 0);
    const qint64 live =
        scalar(u"SELECT COUNT(*) FROM sync_bucket_rows WHERE bucket = ? AND live = 1"_s, {kCore}).toLongLong();
    EXPECT_LE(storedOps(kCore), live + 10);
    const Round back = sync(device, device.resumeRequest(u"d"_s, syncedAt));
    EXPECT_EQ(kindsIn(back, kCore).count(u"MOVE"_s), 1);
    EXPECT_EQ(kindsIn(back, kCore).count(u"PUT"_s), 1000);
    EXPECT_FALSE(kindsIn(back, kCore).contains(u"CLEAR"_s));
    expectClientsAsOnServer(device);
}

// A file from before compaction keeps its log, op ids and checksums, and compacts like any other.
TEST(CompactionUpgradeTest, AnOlderFilesLogIsKeptAndCompacts) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"old.sqlite"_s);
    {
        server::SqlDatabase db(file);
        db.exec(uR"sql(
CREATE TABLE sync_bucket_ops (
  op_id INTEGER PRIMARY KEY AUTOINCREMENT, bucket TEXT NOT NULL, table_name TEXT NOT NULL, row_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('PUT', 'REMOVE')), checksum INTEGER NOT NULL) STRICT;
CREATE INDEX sync_bucket_ops_bucket ON sync_bucket_ops (bucket, op_id);
CREATE TABLE sync_bucket_rows (table_name TEXT NOT NULL, row_id TEXT NOT NULL, bucket TEXT NOT NULL,
  last_op_id INTEGER NOT NULL, live INTEGER NOT NULL, age_ms INTEGER, PRIMARY KEY (table_name, row_id, bucket))
  STRICT, WITHOUT ROWID;
CREATE TABLE sync_buckets (name TEXT PRIMARY KEY NOT NULL, last_op_id INTEGER NOT NULL, checksum INTEGER NOT NULL,
  op_count INTEGER NOT NULL) STRICT;
INSERT INTO sync_bucket_ops VALUES (5, 'core[]', 'clients', 'a', 'PUT', 4000000000),
  (7, 'core[]', 'clients', 'a', 'PUT', 500000000), (9, 'core[]', 'clients', 'a', 'PUT', 1);
INSERT INTO sync_bucket_rows VALUES ('clients', 'a', 'core[]', 9, 1, NULL);
INSERT INTO sync_buckets VALUES ('core[]', 9, 205032705, 3);
PRAGMA user_version = 2;
)sql"_s);
    }
    server::Store store(file);
    server::BucketCompactor(store, {}).run();
    server::SqlDatabase db(file);
    QList<QVariantList> ops;
    for (const server::SqlRow& row : db.query(u"SELECT op_id, op, checksum FROM sync_bucket_ops ORDER BY op_id"_s))
        ops.append(row);
    // The superseded PUTs in front became the bucket's CLEAR, their checksums' sum wrapping at 32 bits.
    EXPECT_EQ(ops, (QList<QVariantList>{{qlonglong(7), u"CLEAR"_s, qlonglong(205032704)},
                                        {qlonglong(9), u"PUT"_s, qlonglong(1)}}));
    EXPECT_EQ(db.queryOne(u"SELECT checksum, op_count FROM sync_buckets"_s),
              (server::SqlRow{qlonglong(205032705), qlonglong(2)}));
    EXPECT_EQ(db.queryOne(u"PRAGMA user_version"_s)->value(0).toInt(), 3);
}

}  // namespace
}  // namespace tarvesk::test
