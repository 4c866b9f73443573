#include "base/core/memory_secure_store.h"
#include "base/data/database/local_state.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/stall_meter.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <qcoro/qcorotimer.h>
#include <QJsonDocument>

#include <atomic>
#include <random>

namespace tarvesk {
namespace {

using test::allSynced;
using test::Device;
using test::fastOptions;

using namespace Qt::Literals::StringLiterals;

class SyncConnectionTest : public test::TempDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    // A device signed in and connected; devices made one after the other download side by side.
    std::unique_ptr<Device> connectedDevice(const QString& name, const QString& user) {
        auto made = std::make_unique<Device>(path(name + u".sqlite"_s), server_.url(), user);
        made->connect();
        return made;
    }
    // Reads the server's file directly (plain SQLite, shared with the running server).
    SqlRows onServer(const QString& sql, const QVariantList& args = {}) {
        SqliteConnection file(server_.databaseFile());
        // The running server writes the same file: wait for its turn rather than fail as locked.
        sqlite3_busy_timeout(file.handle(), 5000);
        return file.select(sql, args);
    }
    QString machineId() {
        return onServer(u"SELECT id FROM machines WHERE code = 'C1'"_s).first().value(u"id"_s).toString();
    }
    QString sessionInsert() const {
        return u"INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, conflict_status)"
               " VALUES (?, ?, 'normal', '2025-03-01', ?, 'none')"_s;
    }

    test::LocalBackend server_;
};

TEST_F(SyncConnectionTest, ARowWrittenOnOneDeviceReachesTheOtherAndSoDoesItsDelete) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    auto second = connectedDevice(u"second"_s, u"manager"_s);
    ASSERT_TRUE(allSynced({first.get(), second.get()}));
    EXPECT_TRUE(first->database().status().connected);
    EXPECT_EQ(first->count(u"SELECT count(*) FROM machines"_s), 3);

    first->run(u"INSERT INTO machines (id, code, name_ar, sort_order, active) VALUES ('m-new', 'C9', ?, 9, 1)"_s,
               {u"كوكر 9"_s});
    ASSERT_TRUE(second->waitFor([&] { return second->hasRow(u"machines"_s, u"m-new"_s); }));
    EXPECT_EQ(second->rows(u"SELECT name_ar FROM machines WHERE id = 'm-new'"_s)[0][u"name_ar"_s].toString(),
              u"كوكر 9"_s);
    EXPECT_TRUE(first->waitFor([&] { return first->pending() == 0; }));

    // A delete of a synced row: the server keeps it soft-deleted, and so do both devices.
    first->run(u"DELETE FROM machines WHERE id = 'm-new'"_s);
    auto deletedOn = [](Device& d) {
        return d.count(u"SELECT count(*) FROM machines WHERE id = 'm-new' AND deleted_at IS NOT NULL"_s) == 1;
    };
    EXPECT_TRUE(second->waitFor([&] { return deletedOn(*second); }));
    EXPECT_TRUE(first->waitFor([&] { return deletedOn(*first); }));
    EXPECT_EQ(onServer(u"SELECT count(*) AS c FROM machines WHERE id = 'm-new' AND deleted_at IS NOT NULL"_s)[0][u"c"_s]
                  .toInt(),
              1);
}

// A download arriving faster than it is applied waits in the network, not in the client: reading pauses
// while a few lines wait, and every row still arrives. Applying it never holds the calling thread.
TEST_F(SyncConnectionTest, AStreamFasterThanItsApplyingIsReadWithBackPressure) {
    auto writer = connectedDevice(u"writer"_s, u"manager"_s);
    ASSERT_TRUE(writer->synced());
    constexpr int kClients = 20000;
    constexpr int kPerTransaction = 500;  // each transaction is one upload call, within the server's limit
    for (int first = 0; first < kClients; first += kPerTransaction) {
        auto insertSome = [first](AppDatabase tx) -> QCoro::Task<void> {
            for (int n = first; n < first + kPerTransaction; ++n) {
                // Named first: GCC 12 cannot build a braced list inside a co_await.
                const QVariantList row{u"bulk-"_s + QString::number(n), u"عميل "_s + QString::number(n), n};
                co_await tx.execute(u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)"_s,
                                    row);
            }
        };
        test::await(AppDatabase(writer->database()).transaction(std::move(insertSome)));
    }
    ASSERT_TRUE(writer->waitFor([&] { return writer->pending() == 0; }, 120000));
    ASSERT_EQ(writer->count(u"SELECT count(*) FROM upload_rejections"_s), 0);

    Device reader(path(u"reader.sqlite"_s), server_.url(), u"manager"_s);
    SyncOptions options = fastOptions();
    options.maxQueuedLines = 2;
    test::StallMeter stalls;
    test::await(reader.database().connect(*reader.connector(), {}, options));
    ASSERT_TRUE(reader.waitFor([&] { return reader.database().status().lastSyncedAt.has_value(); }, 120000));
    EXPECT_LT(stalls.longestMs(), 50.0) << "busy " << stalls.longestBusyMs();
    EXPECT_EQ(reader.count(u"SELECT count(*) FROM clients WHERE id LIKE 'bulk-%'"_s), kClients);
    const SyncConnection::Stats stats = *reader.database().syncStats();
    EXPECT_GT(stats.lines, 10);
    EXPECT_LE(stats.peakQueuedLines, 2);
    EXPECT_GE(stats.peakQueuedLines, 1);

    // With room for many lines, the bytes waiting are bounded still: a line holds a thousand rows here,
    // some 190 KB, and at most 2 MB of lines wait while a long write holds the applying back.
    Device wide(path(u"wide.sqlite"_s), server_.url(), u"manager"_s);
    test::await(wide.database().connect(*wide.connector(), {}, fastOptions()));
    ASSERT_TRUE(wide.waitFor([&] { return wide.database().status().connected; }, 60000));
    test::await(wide.database().writeTransaction([](WriteContext&) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
    }));
    ASSERT_TRUE(wide.waitFor([&] { return wide.database().status().lastSyncedAt.has_value(); }, 120000));
    EXPECT_EQ(wide.count(u"SELECT count(*) FROM clients WHERE id LIKE 'bulk-%'"_s), kClients);
    const SyncConnection::Stats wideStats = *wide.database().syncStats();
    EXPECT_GT(wideStats.lineBytes / wideStats.lines, 100000);
    // 2 MB and one line more: a dozen of these lines and a short one or two, not the 32 the count allows.
    EXPECT_LE(wideStats.peakQueuedLines, 15);
}

TEST_F(SyncConnectionTest, AnOfflineWriteUploadsAfterReconnecting) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    auto second = connectedDevice(u"second"_s, u"supervisor"_s);
    ASSERT_TRUE(allSynced({first.get(), second.get()}));
    first->disconnect();
    EXPECT_FALSE(first->database().status().connected);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    first->run(sessionInsert(), {u"s-offline"_s, machineId(), now});
    EXPECT_EQ(first->pending(), 1);
    test::spin(500);
    EXPECT_FALSE(second->hasRow(u"machine_sessions"_s, u"s-offline"_s));

    first->connect();
    EXPECT_TRUE(second->waitFor([&] { return second->hasRow(u"machine_sessions"_s, u"s-offline"_s); }));
    EXPECT_TRUE(first->waitFor([&] { return first->pending() == 0; }));
    EXPECT_TRUE(first->hasRow(u"machine_sessions"_s, u"s-offline"_s));
}

TEST_F(SyncConnectionTest, AStreamWaitingOutItsBackOffReconnectsOnceAnotherCallSucceeds) {
    Device device(path(u"device.sqlite"_s), server_.url(), u"manager"_s);
    SyncOptions patient = fastOptions();
    patient.retryDelayMs = patient.maxRetryDelayMs = 60000;
    device.connect({}, patient);
    ASSERT_TRUE(device.synced());

    ASSERT_EQ(server_.stop(), 0);
    ASSERT_TRUE(device.waitFor([&] { return !device.database().status().connected; }, 10000));
    ASSERT_TRUE(server_.restart()) << server_.output().toStdString();
    test::spin(500);
    ASSERT_FALSE(device.database().status().connected) << "still waiting out its minute";

    test::await(device.backend().rpc(u"my_access"_s, QJsonObject{}));
    EXPECT_TRUE(device.waitFor([&] { return device.database().status().connected; }, 5000));
}

TEST_F(SyncConnectionTest, ARefusedChangeIsParkedAndTheQueueMovesOn) {
    auto operatorDevice = connectedDevice(u"op"_s, u"operator"_s);
    ASSERT_TRUE(operatorDevice->synced());
    // An operator may not change machines; the session after it is theirs to write.
    operatorDevice->run(u"UPDATE machines SET name_ar = 'x' WHERE id = ?"_s, {machineId()});
    operatorDevice->run(sessionInsert(), {u"s-after"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
    ASSERT_TRUE(operatorDevice->waitFor([&] { return operatorDevice->pending() == 0; }));
    EXPECT_EQ(onServer(u"SELECT count(*) AS c FROM machine_sessions WHERE id = 's-after'"_s)[0][u"c"_s].toInt(), 1);

    const SqlRows rejections = operatorDevice->rows(u"SELECT * FROM upload_rejections"_s);
    ASSERT_EQ(rejections.size(), 1);
    EXPECT_TRUE(rejections[0][u"reason"_s].toString().contains(u"permission denied"_s));
    const QJsonArray payload = QJsonDocument::fromJson(rejections[0][u"payload"_s].toString().toUtf8()).array();
    ASSERT_EQ(payload.size(), 1);
    EXPECT_EQ(payload[0].toObject().value(u"table"_s).toString(), u"machines"_s);
    EXPECT_EQ(payload[0].toObject().value(u"op"_s).toString(), u"PATCH"_s);
    EXPECT_EQ(payload[0].toObject().value(u"data"_s).toObject().value(u"name_ar"_s).toString(), u"x"_s);
    EXPECT_LE(std::abs(rejections[0][u"created_at"_s].toLongLong() - QDateTime::currentMSecsSinceEpoch()), 60000);
    // The server never took the refused change; the device gets the server's row back.
    EXPECT_TRUE(operatorDevice->waitFor([&] {
        return operatorDevice->rows(u"SELECT name_ar FROM machines WHERE id = ?"_s, {machineId()})[0][u"name_ar"_s] !=
               u"x"_s;
    }));

    // A refused list of device rows only leaves no rejection but still leaves the queue.
    operatorDevice->run(u"INSERT INTO device_status (id, user_id, device_id) VALUES ('dev-x', 'someone-else', 'd')"_s);
    ASSERT_TRUE(operatorDevice->waitFor([&] { return operatorDevice->pending() == 0; }));
    EXPECT_EQ(operatorDevice->count(u"SELECT count(*) FROM upload_rejections"_s), 1);
}

TEST_F(SyncConnectionTest, ATemporaryRefusalKeepsTheChangeQueued) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    ASSERT_TRUE(first->synced());
    // The session is ended on the server behind the device's back: its token is refused as temporary.
    MemorySecureStore otherStore;
    SecureSessionStorage otherStorage(otherStore, u"other"_s);
    test::await(otherStore.write(u"other"_s, first->backend().currentSession()->toStoredText()));
    BackendClient other(QUrl(server_.url()), QString::fromLatin1(test::kLocalAnonKey), otherStorage);
    test::await(other.initialize());
    test::await(other.signOut());

    first->run(sessionInsert(), {u"s-held"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
    test::spin(2500);
    EXPECT_EQ(first->pending(), 1);
    EXPECT_EQ(first->count(u"SELECT count(*) FROM upload_rejections"_s), 0);
    EXPECT_EQ(onServer(u"SELECT count(*) AS c FROM machine_sessions WHERE id = 's-held'"_s)[0][u"c"_s].toInt(), 0);
}

TEST_F(SyncConnectionTest, AServerKilledDuringAnUploadLosesNothingAndAppliesItOnce) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    auto second = connectedDevice(u"second"_s, u"manager"_s);
    ASSERT_TRUE(allSynced({first.get(), second.get()}));

    // Frozen, the server takes the upload's request but never answers it; then it dies.
    server_.pause();
    first->run(sessionInsert(), {u"s-crash"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
    ASSERT_TRUE(first->waitFor([&] { return first->database().status().uploading; }, 5000));
    test::spin(300);
    server_.kill();
    EXPECT_EQ(first->pending(), 1);
    test::spin(500);
    ASSERT_TRUE(server_.restart()) << server_.output().toStdString();

    EXPECT_TRUE(second->waitFor([&] { return second->hasRow(u"machine_sessions"_s, u"s-crash"_s); }, 30000));
    EXPECT_TRUE(first->waitFor([&] { return first->pending() == 0; }, 30000));
    const SqlRows ops =
        onServer(u"SELECT op FROM sync_ops WHERE table_name = 'machine_sessions' AND row_id = 's-crash'"_s);
    ASSERT_EQ(ops.size(), 1);
    EXPECT_EQ(ops[0][u"op"_s].toString(), u"PUT"_s);
}

TEST_F(SyncConnectionTest, APriceRowNeverReachesADeviceWithoutFinance) {
    auto manager = connectedDevice(u"manager"_s, u"manager"_s);
    auto supervisor = connectedDevice(u"supervisor"_s, u"supervisor"_s);
    ASSERT_TRUE(allSynced({manager.get(), supervisor.get()}));
    const QString client = onServer(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s)[0][u"id"_s].toString();
    const QString status = onServer(u"SELECT id FROM delivery_statuses WHERE is_initial = 1"_s)[0][u"id"_s].toString();
    auto write = [&](WriteContext& tx) -> QCoro::Task<void> {
        tx.executeNow(u"INSERT INTO deliveries (id, client_id, scheduled_date, status_id) VALUES ('d-1', ?, ?, ?)"_s,
                      {client, QDate::currentDate().toString(Qt::ISODate), status});
        tx.executeNow(u"INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES ('d-1', 99.5, ?)"_s,
                      {QDateTime::currentMSecsSinceEpoch()});
        co_return;
    };
    test::await(manager->database().writeTransaction(write));
    ASSERT_TRUE(supervisor->waitFor([&] { return supervisor->hasRow(u"deliveries"_s, u"d-1"_s); }));
    EXPECT_EQ(onServer(u"SELECT count(*) AS c FROM delivery_prices WHERE id = 'd-1'"_s)[0][u"c"_s].toInt(), 1);
    EXPECT_EQ(supervisor->count(u"SELECT count(*) FROM delivery_prices"_s), 0);
    EXPECT_EQ(supervisor->count(u"SELECT count(*) FROM ps_oplog WHERE row_type = 'delivery_prices'"_s), 0);
    // The manager's second device gets both.
    auto managerAgain = connectedDevice(u"manager2"_s, u"manager"_s);
    ASSERT_TRUE(managerAgain->synced());
    EXPECT_TRUE(managerAgain->waitFor([&] { return managerAgain->hasRow(u"delivery_prices"_s, u"d-1"_s); }));
}

TEST_F(SyncConnectionTest, SchemaVersionElevenOnTheServerHoldsUploadsBack) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    ASSERT_TRUE(first->synced());
    const QString setting =
        onServer(u"SELECT id FROM app_settings WHERE key = 'schema_version'"_s)[0][u"id"_s].toString();
    auto setVersion = [&](const QJsonValue& value) {
        const QJsonObject change{{u"table"_s, u"app_settings"_s},
                                 {u"id"_s, setting},
                                 {u"op"_s, u"PATCH"_s},
                                 {u"data"_s, QJsonObject{{u"value"_s, value}}}};
        test::await(first->backend().rpc(u"apply_changes"_s, QJsonObject{{u"changes"_s, QJsonArray{change}}}));
    };
    // A text "11" counts as version 11 too.
    setVersion(u"11"_s);
    ASSERT_TRUE(first->waitFor([&] {
        return first->rows(u"SELECT value FROM app_settings WHERE key = 'schema_version'"_s)[0][u"value"_s] ==
               uR"("11")"_s;
    }));
    first->run(sessionInsert(), {u"s-held"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
    test::spin(2000);
    EXPECT_EQ(first->pending(), 1);
    EXPECT_EQ(first->count(u"SELECT count(*) FROM upload_rejections"_s), 0);

    setVersion(12);
    EXPECT_TRUE(first->waitFor([&] { return first->pending() == 0; }));
    EXPECT_EQ(onServer(u"SELECT count(*) AS c FROM machine_sessions WHERE id = 's-held'"_s)[0][u"c"_s].toInt(), 1);
}

TEST_F(SyncConnectionTest, ShortLivedTokensAreRenewedAndTheStreamCarriesOn) {
    ASSERT_TRUE(server_.restart({u"--jwt-expiry"_s, u"5"_s}));
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    auto second = connectedDevice(u"second"_s, u"manager"_s);
    ASSERT_TRUE(allSynced({first.get(), second.get()}));
    test::spin(7000);  // every token the devices started with has expired by now
    first->run(sessionInsert(), {u"s-late"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
    EXPECT_TRUE(second->waitFor([&] { return second->hasRow(u"machine_sessions"_s, u"s-late"_s); }));
}

TEST_F(SyncConnectionTest, DisconnectAndClearWipesTheReplicatedDataAndTheLocalRowsOnlyWhenAsked) {
    auto first = connectedDevice(u"first"_s, u"manager"_s);
    ASSERT_TRUE(first->synced());
    const QStringList replicated{u"machines"_s, u"machine_sessions"_s, u"ps_crud"_s};
    const QStringList local{u"upload_rejections"_s, u"local_state"_s};
    struct Case {
        const char* what;
        SyncDatabase::LocalRows local;
        qint64 localRowsAfter;
    };
    const QList<Case> cases{
        {"an access change: the refused change and the device's state stay", SyncDatabase::LocalRows::kept, 1},
        {"a sign-out: nothing stays", SyncDatabase::LocalRows::removed, 0},
    };
    for (const Case& c : cases) {
        test::await(first->database().disconnect());
        test::await(LocalState::write(AppDatabase(first->database()), u"clock_offset_ms"_s, u"120"_s));
        first->run(
            u"INSERT OR REPLACE INTO upload_rejections (id, payload, reason, created_at)"
            " VALUES ('r', '[]', 'x', 1)"_s);
        first->run(sessionInsert(), {u"s-queued"_s, machineId(), QDateTime::currentMSecsSinceEpoch()});
        test::await(first->database().disconnectAndClear(c.local));
        EXPECT_FALSE(first->database().status().connected) << c.what;
        for (const QString& table : replicated)
            EXPECT_EQ(first->count(u"SELECT count(*) FROM "_s + table), 0) << c.what << ", " << table.toStdString();
        for (const QString& table : local)
            EXPECT_EQ(first->count(u"SELECT count(*) FROM "_s + table), c.localRowsAfter)
                << c.what << ", " << table.toStdString();

        // Connected again, it downloads everything anew, and what stayed is as it was.
        first->connect();
        EXPECT_TRUE(first->waitFor([&] { return first->count(u"SELECT count(*) FROM machines"_s) == 3; })) << c.what;
        EXPECT_EQ(first->count(u"SELECT count(*) FROM upload_rejections WHERE reason = 'x'"_s), c.localRowsAfter)
            << c.what;
        EXPECT_EQ(first->count(u"SELECT count(*) FROM ps_crud"_s), 0) << c.what;
    }
}

// Counts the extension's complaints about checksums (it answers one by dropping the buckets).
class ChecksumFailures {
public:
    ChecksumFailures() {
        count_ = 0;
        previous_ = qInstallMessageHandler(&ChecksumFailures::record);
    }
    ~ChecksumFailures() { qInstallMessageHandler(previous_); }
    ChecksumFailures(const ChecksumFailures&) = delete;
    ChecksumFailures& operator=(const ChecksumFailures&) = delete;
    int count() const { return count_; }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(u"Checksums didn't match"_s)) ++count_;
        if (previous_) previous_(type, context, text);
    }
    static inline std::atomic<int> count_ = 0;
    static inline QtMessageHandler previous_ = nullptr;
};

// A long history that the server compacts after each large import: the device that follows it live,
// one coming back from a position the server no longer knows (it was inside what got merged), and a new
// one all end with the server's rows and checkpoints that check out; the new one downloads the rows, not
// their edits.
TEST_F(SyncConnectionTest, ACompactedHistoryReachesEveryDeviceWholeAndANewOneCheaply) {
    constexpr int kRows = 1000;
    constexpr int kImports = 20;
    const ChecksumFailures checksumFailures;
    auto following = connectedDevice(u"following"_s, u"manager"_s);
    auto away = connectedDevice(u"away"_s, u"manager"_s);
    ASSERT_TRUE(allSynced({following.get(), away.get()}));
    // What a new device would download of the seeded plant alone.
    auto storedOps = [&](Device& device) {
        qint64 stored = 0;
        for (const auto& bucket : device.rows(u"SELECT name FROM ps_buckets WHERE name != '$local'"_s))
            stored += onServer(u"SELECT COUNT(*) AS n FROM sync_bucket_ops WHERE bucket = ?"_s, {bucket[u"name"_s]})[0][u"n"_s]
                          .toLongLong();
        return stored;
    };
    const qint64 seeded = storedOps(*away);
    auto import = [&](const QJsonArray& changes) {
        test::await(following->backend().rpc(u"apply_changes"_s, QJsonObject{{u"changes"_s, changes}}));
    };
    auto change = [](int n, const QString& op, const QJsonObject& data) {
        return QJsonObject{
            {u"table"_s, u"clients"_s}, {u"id"_s, u"c-"_s + QString::number(n)}, {u"op"_s, op}, {u"data"_s, data}};
    };
    QJsonArray rows;
    for (int n = 0; n < kRows; ++n)
        rows.append(change(n, u"PUT"_s, {{u"name_ar"_s, u"عميل"_s}, {u"sort_order"_s, 0}, {u"active"_s, 1}}));
    import(rows);
    auto clientsOf = [](Device& device) {
        return device.rows(u"SELECT id, sort_order FROM clients ORDER BY id"_s);
    };
    auto asOnServer = [&](Device& device) {
        return clientsOf(device) == onServer(u"SELECT id, sort_order FROM clients ORDER BY id"_s);
    };
    ASSERT_TRUE(away->waitFor([&] { return asOnServer(*away); }));

    // The device goes away, and the server forgets where it stood.
    away->disconnect();
    server_.stop();
    SqliteConnection(server_.databaseFile()).execute(u"DELETE FROM sync_device_positions"_s);
    ASSERT_TRUE(server_.restart()) << server_.output().toStdString();

    std::mt19937 random(11);
    for (int round = 1; round <= kImports; ++round) {
        QJsonArray edits;
        for (int edit = 0; edit < kRows; ++edit)
            edits.append(change(int(random() % kRows), u"PATCH"_s, {{u"sort_order"_s, round * kRows + edit}}));
        import(edits);
    }
    EXPECT_TRUE(following->waitFor([&] { return asOnServer(*following); }, 60000));
    // Compaction has caught up once no superseded operation stands on its own.
    auto superseded = [&] {
        return onServer(u"SELECT COUNT(*) AS n FROM sync_bucket_ops o JOIN sync_bucket_rows r"
                        " ON r.table_name = o.table_name AND r.row_id = o.row_id AND r.bucket = o.bucket"
                        " WHERE o.bucket = 'core[]' AND o.op = 'PUT' AND r.last_op_id != o.op_id"_s)[0][u"n"_s]
            .toLongLong();
    };
    ASSERT_TRUE(following->waitFor([&] { return superseded() == 0; }, 30000)) << superseded();

    // Where the returning device stood is now inside a merged MOVE: it gets the bucket again.
    const qint64 awayAt = away->count(u"SELECT last_op FROM ps_buckets WHERE name = 'core[]'"_s);
    EXPECT_EQ(onServer(u"SELECT COUNT(*) AS n FROM sync_bucket_ops WHERE bucket = 'core[]' AND op = 'MOVE'"
                       " AND first_op_id <= ? AND op_id > ?"_s,
                       {awayAt, awayAt})[0][u"n"_s]
                  .toInt(),
              1);
    away->connect();
    EXPECT_TRUE(away->waitFor([&] { return asOnServer(*away); }, 60000));

    Device fresh(path(u"fresh.sqlite"_s), server_.url(), u"manager"_s);
    fresh.connect();
    ASSERT_TRUE(fresh.synced());
    EXPECT_TRUE(asOnServer(fresh));
    // What it downloaded is the compacted log of its buckets, far below the edits it stands for.
    const qint64 operations = fresh.database().syncStats()->operations;
    RecordProperty("fresh_device_operations", int(operations));
    EXPECT_EQ(operations, storedOps(fresh));
    EXPECT_LT(operations - seeded, kImports * kRows / 3);
    EXPECT_EQ(checksumFailures.count(), 0);
}

}  // namespace
}  // namespace tarvesk
