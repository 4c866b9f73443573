/*
 * Runs sync scenarios against a real server process: changes are posted over HTTP, and a stream is
 * read in rounds that are folded into a DeviceModel, which stands for a device's local copy. A
 * round's completedAt is kept as the op id from which a later stream resumes. Tests that need
 * other server arguments call restart(), which swaps in a new process over the same database. From
 * then on current(), port() and the renewed manager_ token must be used, because server_ and
 * backend() belong to the stopped process.
 */
#include "server/jwt_codec.h"
#include "tests/server/server_fixture.h"
#include "tests/server/sync_stream_reader.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Equals 86,400,000. The 64-bit type matters once it is multiplied: 200 days are 17,280,000,000
// ms, which a 32-bit int cannot hold.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

class SyncStreamTest : public ManagerServerTest {
protected:
    void SetUp() override {
        ManagerServerTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the lookup below would run without a working server.
        if (HasFatalFailure()) return;
        machineId_ = machineId(u"C1"_s);
    }

    // Restarts the server on the same file with extra arguments; the old port is gone afterwards.
    void restart(const QStringList& arguments) {
        // The old process has to let go of the database file before the new one opens it.
        server_.stop();
        restarted_ = std::make_unique<ServerProcess>();
        // A failed ASSERT leaves only restart(), not the calling test, which then goes on with the
        // old other_ and manager_.
        ASSERT_TRUE(restarted_->start(QStringList{u"--db"_s, databaseFile()} + arguments))
            << restarted_->output().toStdString();
        // Built only after a successful start, since the port is read from the running process.
        other_ = std::make_unique<Backend>(restarted_->port());
        // Signs in again so that the token comes from the new process and follows its arguments,
        // such as --jwt-expiry.
        manager_ = other_->tokenOf(u"manager"_s);
    }
    Backend& current() { return other_ ? *other_ : backend(); }
    int port() const { return restarted_ ? restarted_->port() : server_.port(); }

    // Everything but started_at is fixed, production_date too, so two sessions made here differ
    // only in the time they began. The history window test relies on that.
    QJsonObject session(qint64 startedAt) const {
        return {{u"machine_id"_s, machineId_},
                {u"session_type"_s, u"normal"_s},
                {u"production_date"_s, u"2025-03-01"_s},
                {u"started_at"_s, startedAt},
                {u"conflict_status"_s, u"none"_s}};
    }
    // An empty token means the manager's, looked up at call time and therefore the renewed one
    // after a restart. The status check is fatal only inside this helper, so the calling test
    // continues after a refused change.
    void apply(const QJsonArray& changes, const QString& token = {}) {
        const Answer answer = current().applyChanges(changes, token.isEmpty() ? manager_ : token);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    }

    // A first round read into a fresh model, checked.
    Round firstRound(StreamReader& reader, DeviceModel& model) {
        // EXPECT is used because ASSERT needs a function returning void. When no round arrives,
        // the caller gets an empty Round and the test is already marked as failed.
        EXPECT_EQ(reader.status(), 200) << reader.errorBody().toStdString();
        const std::optional<Round> round = readRound(reader);
        EXPECT_TRUE(round);
        if (!round) return {};
        EXPECT_FALSE(round->diff);
        EXPECT_EQ(model.apply(*round), QStringList());
        return *round;
    }

    QString machineId_;
    // Both stay null until restart() runs, and current() and port() choose the server by that.
    // Members are destroyed in reverse order, so the client other_ goes before the process it
    // talks to.
    std::unique_ptr<ServerProcess> restarted_;
    std::unique_ptr<Backend> other_;
};

TEST_F(SyncStreamTest, TheStreamChecksTheTokenLikeEveryOtherCall) {
    // Starts from the claims of a valid manager token, so the expired one differs from it only in
    // exp and can be refused for no other reason.
    const auto claims =
        server::JwtCodec(kJwtSecret).verify(manager_.toLatin1(), QDateTime::currentSecsSinceEpoch()).claims;
    QJsonObject expiredClaims = claims;
    expiredClaims.insert(u"exp"_s, QDateTime::currentSecsSinceEpoch() - 5);
    const QString expired = QString::fromLatin1(server::JwtCodec(kJwtSecret).sign(expiredClaims));
    // Uses the operator's account so that the logout leaves manager_ valid for the accepted stream
    // at the end.
    const QString loggedOut = backend().tokenOf(u"operator"_s);
    ASSERT_EQ(backend().post("/auth/v1/logout", QByteArray(), loggedOut).status, 204);

    const QList<std::pair<const char*, QString>> refused = {
        {"none", QString()}, {"garbage", u"abc"_s}, {"expired", expired}, {"signed out", loggedOut}};
    for (const auto& [what, token] : refused) {
        StreamReader reader(server_.port(), token, streamRequest(u"c"_s));
        EXPECT_EQ(reader.status(), 401) << what;
        // The refused connection must also be closed, not just answered with 401 and left open.
        EXPECT_TRUE(reader.waitForEnd(5000)) << what;
    }
    const Answer checkpoint = backend().get("/write-checkpoint2.json?client_id=c");
    EXPECT_EQ(checkpoint.status, 401);

    // No anonymous key is needed: the sync service takes the token alone.
    StreamReader accepted(server_.port(), manager_, streamRequest(u"c"_s));
    EXPECT_EQ(accepted.status(), 200);
}

TEST_F(SyncStreamTest, EachUserGetsTheBucketsOfTheirAccessWithMatchingChecksums) {
    // A delivery with its price, which only finance may see.
    const QString clientId = scalar(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s).toString();
    const QString statusId = scalar(u"SELECT id FROM delivery_statuses WHERE is_initial = 1"_s).toString();
    // Today's date keeps the delivery inside the recent window, whatever day the test runs.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The price row carries the same id as its delivery, so d-1 is looked up in both tables below.
    apply({change(u"deliveries"_s, u"d-1"_s, u"PUT"_s,
                  {{u"client_id"_s, clientId}, {u"scheduled_date"_s, today}, {u"status_id"_s, statusId}}),
           change(u"delivery_prices"_s, u"d-1"_s, u"PUT"_s,
                  {{u"price_per_ton"_s, 12.5}, {u"created_at"_s, QDateTime::currentMSecsSinceEpoch()}})});

    DeviceModel managerDevice;
    StreamReader managerStream(server_.port(), manager_, streamRequest(u"m"_s));
    const Round managers = firstRound(managerStream, managerDevice);
    const QString managerGrants = u"grants[\""_s + userId(u"manager"_s) + u"\"]"_s;
    // The count and the five names checked below together pin the exact set: a sixth bucket fails
    // here, a missing one in the loop.
    EXPECT_EQ(managerDevice.bucketNames().size(), 5);
    for (const QString& bucket :
         {managerGrants, u"core[]"_s, u"operations_recent[]"_s, u"finance[]"_s, u"finance_recent[]"_s})
        EXPECT_TRUE(managerDevice.bucketNames().contains(bucket)) << bucket.toStdString();
    // Fatal, because the next line dereferences the row.
    ASSERT_TRUE(managerDevice.row(u"delivery_prices"_s, u"d-1"_s));
    EXPECT_EQ(managerDevice.row(u"delivery_prices"_s, u"d-1"_s)->value(u"price_per_ton"_s).toDouble(), 12.5);
    EXPECT_EQ(managerDevice.row(u"deliveries"_s, u"d-1"_s)->value(u"scheduled_date"_s).toString(), today);
    EXPECT_EQ(managerDevice.rowCount(u"machines"_s), 3);
    // Settings keep their JSON text; nulls are left out.
    EXPECT_EQ(
        managerDevice
            .row(u"app_settings"_s, scalar(u"SELECT id FROM app_settings WHERE key = 'schema_version'"_s).toString())
            ->value(u"value"_s),
        QJsonValue(u"12"_s));
    EXPECT_FALSE(managerDevice.row(u"deliveries"_s, u"d-1"_s)->contains(u"deleted_at"_s));
    EXPECT_EQ(managers.completedAt, managers.checkpoint.value(u"last_op_id"_s).toString());

    DeviceModel operatorDevice;
    StreamReader operatorStream(server_.port(), backend().tokenOf(u"operator"_s), streamRequest(u"o"_s));
    const Round operators = firstRound(operatorStream, operatorDevice);
    const QString operatorGrants = u"grants[\""_s + userId(u"operator"_s) + u"\"]"_s;
    // Two buckets fewer than the manager. The empty list of price operations below shows that the
    // price did not arrive by some other bucket either.
    EXPECT_EQ(operatorDevice.bucketNames().size(), 3);
    EXPECT_TRUE(operatorDevice.bucketNames().contains(operatorGrants));
    EXPECT_TRUE(operators.opsOf(u"delivery_prices"_s).isEmpty());
    EXPECT_TRUE(operatorDevice.row(u"deliveries"_s, u"d-1"_s));
    // Only the user's own grants.
    for (const QJsonObject& op : operators.opsOf(u"access_grants"_s))
        EXPECT_EQ(operators.dataOf(op).value(u"user_id"_s).toString(), userId(u"operator"_s));
    // The loop above would also pass with no grants at all; comparing with the database count
    // catches missing ones.
    EXPECT_EQ(operatorDevice.rowCount(u"access_grants"_s),
              scalar(u"SELECT COUNT(*) FROM access_grants WHERE user_id = ?"_s, {userId(u"operator"_s)}).toLongLong());
}

TEST_F(SyncStreamTest, ChangesReachAnOpenStreamWithinASecondAndResumingSendsOnlyWhatIsNew) {
    // Lives outside the block below, so the device keeps its data while its first stream is
    // closed.
    DeviceModel device;
    QString lastOpId;
    {
        StreamReader reader(server_.port(), manager_, streamRequest(u"m"_s));
        lastOpId = firstRound(reader, device).completedAt;
        ASSERT_FALSE(lastOpId.isEmpty());
        // Shows that the session is not there yet, so its later presence must come from the
        // change.
        EXPECT_FALSE(device.row(u"machine_sessions"_s, u"s-1"_s));

        QElapsedTimer timer;
        // Started before the change is posted, so the one-second limit covers the request as well
        // as the delivery.
        timer.start();
        apply({change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(QDateTime::currentMSecsSinceEpoch()))});
        // Waits longer than the limit, so a slow round is reported with its measured time instead
        // of as missing.
        const std::optional<Round> round = readRound(reader, 3000);
        ASSERT_TRUE(round);
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(round->diff);
        EXPECT_EQ(device.apply(*round), QStringList());
        ASSERT_TRUE(device.row(u"machine_sessions"_s, u"s-1"_s));
        lastOpId = round->completedAt;
    }

    // Offline meanwhile: the session's notes change twice, a machine is soft-deleted, a grant goes.
    apply({change(u"machine_sessions"_s, u"s-1"_s, u"PATCH"_s, {{u"notes"_s, u"first"_s}})});
    apply({change(u"machine_sessions"_s, u"s-1"_s, u"PATCH"_s, {{u"notes"_s, u"second"_s}})});
    apply({change(u"machines"_s, machineId_, u"DELETE"_s)});
    // Clearing can_export on the role is what withdraws the manager's export grant, counted as the
    // single REMOVE below.
    apply({change(u"roles"_s, scalar(u"SELECT id FROM roles WHERE name = 'manager'"_s).toString(), u"PATCH"_s,
                  {{u"can_export"_s, 0}})});

    StreamReader resumed(server_.port(), manager_, device.resumeRequest(u"m"_s, lastOpId));
    ASSERT_EQ(resumed.status(), 200);
    const std::optional<Round> round = readRound(resumed);
    ASSERT_TRUE(round);
    EXPECT_EQ(device.apply(*round), QStringList());
    // The session travels once with its last state; its superseded write only as a checksum.
    EXPECT_EQ(device.row(u"machine_sessions"_s, u"s-1"_s)->value(u"notes"_s).toString(), u"second"_s);
    // A deleted machine stays on the device as a row with deleted_at set, which is why it does not
    // count as a REMOVE.
    EXPECT_TRUE(device.row(u"machines"_s, machineId_)->contains(u"deleted_at"_s));
    QStringList kinds;
    for (const auto& [bucket, op] : round->ops) kinds.append(op.value(u"op"_s).toString());
    EXPECT_EQ(kinds.count(u"MOVE"_s), 1);
    EXPECT_EQ(kinds.count(u"REMOVE"_s), 1);  // the export grant
    EXPECT_EQ(round->opsOf(u"machine_sessions"_s).size(), 1);
    // With a single REMOVE in the round, the role change must have left the manager's other grants
    // alone; this one stands for them.
    const QString dashboardGrant =
        scalar(u"SELECT id FROM access_grants WHERE user_id = ? AND resource = 'dashboard'"_s, {userId(u"manager"_s)})
            .toString();
    EXPECT_TRUE(device.row(u"access_grants"_s, dashboardGrant));
    EXPECT_EQ(device.rowCount(u"access_grants"_s), 7);

    // Nothing new: the next stream's round carries no data at all.
    StreamReader quiet(server_.port(), manager_, device.resumeRequest(u"m"_s, round->completedAt));
    const std::optional<Round> empty = readRound(quiet);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ops.isEmpty());
    EXPECT_EQ(device.apply(*empty), QStringList());
}

TEST_F(SyncStreamTest, LosingAResourceTakesItsBucketsAwayMidStream) {
    DeviceModel device;
    StreamReader reader(server_.port(), manager_, streamRequest(u"m"_s));
    firstRound(reader, device);
    // Without this precondition the last check would pass even if the bucket had never been sent.
    ASSERT_TRUE(device.bucketNames().contains(u"finance[]"_s));

    apply({change(u"roles"_s, scalar(u"SELECT id FROM roles WHERE name = 'manager'"_s).toString(), u"PATCH"_s,
                  {{u"can_view_receipts"_s, 0}})});
    const std::optional<Round> round = readRound(reader);
    ASSERT_TRUE(round);
    EXPECT_EQ(device.apply(*round), QStringList());
    QStringList removed;
    for (const QJsonValue& name : round->checkpoint.value(u"removed_buckets"_s).toArray())
        removed.append(name.toString());
    // Sorting makes the comparison independent of the order in which the server lists the buckets.
    removed.sort();
    EXPECT_EQ(removed, (QStringList{u"finance[]"_s, u"finance_recent[]"_s}));
    EXPECT_FALSE(device.bucketNames().contains(u"finance[]"_s));
}

TEST_F(SyncStreamTest, WriteCheckpointsGrowPerDeviceAndReachOnlyThatDevicesStream) {
    DeviceModel mine;
    DeviceModel others;
    // Both streams use the same user and token and differ only in the client id, so nothing else
    // can separate their write checkpoints.
    StreamReader myStream(server_.port(), manager_, streamRequest(u"mine"_s));
    StreamReader otherStream(server_.port(), manager_, streamRequest(u"other"_s));
    EXPECT_TRUE(firstRound(myStream, mine).checkpoint.value(u"write_checkpoint"_s).isNull());
    firstRound(otherStream, others);

    auto writeCheckpoint = [&](const QString& client) {
        const Answer answer =
            backend().get("/write-checkpoint2.json?client_id=" + client.toStdString(), manager_, false);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.object().value(u"data"_s).toObject().value(u"write_checkpoint"_s).toString();
    };
    // The counter starts at 1 for a client and travels as a string.
    EXPECT_EQ(writeCheckpoint(u"mine"_s), u"1"_s);
    EXPECT_EQ(writeCheckpoint(u"mine"_s), u"2"_s);

    // No data changed, yet the device gets a checkpoint carrying its write checkpoint.
    const std::optional<Round> round = readRound(myStream);
    ASSERT_TRUE(round);
    EXPECT_TRUE(round->diff);
    EXPECT_TRUE(round->ops.isEmpty());
    EXPECT_EQ(round->checkpoint.value(u"write_checkpoint"_s).toString().toInt() >= 1, true);
    // The two requests may reach the stream as one round or as two. If the first round was sent
    // between them it carries 1 and a second must follow with 2; if they were merged, 2 is here
    // already.
    if (round->checkpoint.value(u"write_checkpoint"_s).toString() != u"2"_s) {
        const std::optional<Round> again = readRound(myStream);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->checkpoint.value(u"write_checkpoint"_s).toString(), u"2"_s);
    }
    // Here running into the time limit is the success, so this line takes the full 1.5 s. That is
    // longer than the second in which another test expects a change to arrive.
    EXPECT_FALSE(readRound(otherStream, 1500));
}

TEST_F(SyncStreamTest, OperationalRowsOlderThanTheWindowTravelOnlyWithAllHistory) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The ages of 200 days and 1 day are chosen for the windows below: 365 days takes in both
    // sessions, 30 days only the new one.
    apply({change(u"machine_sessions"_s, u"old"_s, u"PUT"_s, session(now - 200 * kDayMs)),
           change(u"machine_sessions"_s, u"new"_s, u"PUT"_s, session(now - kDayMs))});

    QString lastOpId;
    DeviceModel recentOnly;
    {
        StreamReader reader(server_.port(), manager_, streamRequest(u"d"_s));
        lastOpId = firstRound(reader, recentOnly).completedAt;
        EXPECT_TRUE(recentOnly.row(u"machine_sessions"_s, u"new"_s));
        EXPECT_FALSE(recentOnly.row(u"machine_sessions"_s, u"old"_s));
    }
    {
        DeviceModel everything;
        // The history parameter comes from the device's request, so full history needs no server
        // restart.
        StreamReader reader(server_.port(), manager_, streamRequest(u"a"_s, {{u"history"_s, u"all"_s}}));
        firstRound(reader, everything);
        EXPECT_TRUE(everything.row(u"machine_sessions"_s, u"new"_s));
        EXPECT_TRUE(everything.row(u"machine_sessions"_s, u"old"_s));
        EXPECT_TRUE(everything.bucketNames().contains(u"operations_history[]"_s));
    }

    // A wider window brings the old session to the device that resumes; a narrower one takes it away.
    restart({u"--history-days"_s, u"365"_s});
    {
        // Resumes with what the device held before the restart, so the old session has to arrive
        // although its row has not changed since.
        StreamReader reader(port(), manager_, recentOnly.resumeRequest(u"d"_s, lastOpId));
        const std::optional<Round> round = readRound(reader);
        ASSERT_TRUE(round);
        EXPECT_EQ(recentOnly.apply(*round), QStringList());
        EXPECT_TRUE(recentOnly.row(u"machine_sessions"_s, u"old"_s));
        lastOpId = round->completedAt;
    }
    restart({u"--history-days"_s, u"30"_s});
    {
        StreamReader reader(port(), manager_, recentOnly.resumeRequest(u"d"_s, lastOpId));
        const std::optional<Round> round = readRound(reader);
        ASSERT_TRUE(round);
        EXPECT_EQ(recentOnly.apply(*round), QStringList());
        // The row still exists on the server; only the window moved, and the device must drop it
        // all the same.
        EXPECT_FALSE(recentOnly.row(u"machine_sessions"_s, u"old"_s));
        EXPECT_TRUE(recentOnly.row(u"machine_sessions"_s, u"new"_s));
    }
}

TEST_F(SyncStreamTest, TheStreamTellsTheTokensLifeAndEndsWhenItExpires) {
    // restart() also signs in again, so manager_ is now a token that lives 3 seconds.
    restart({u"--jwt-expiry"_s, u"3"_s});
    StreamReader reader(port(), manager_, streamRequest(u"d"_s));
    ASSERT_EQ(reader.status(), 200);
    QList<qint64> lives;
    // The 6-second wait per line exceeds the token's life, so a quiet spell before expiry does not
    // end the loop early.
    while (const std::optional<QJsonObject> line = reader.next(6000)) {
        if (line->contains(u"token_expires_in"_s)) lives.append(line->value(u"token_expires_in"_s).toInteger());
    }
    // Fatal because first() and last() need a filled list; two entries also make them different
    // messages.
    ASSERT_GE(lives.size(), 2);
    EXPECT_LE(lives.first(), 3);
    EXPECT_GT(lives.first(), 0);
    EXPECT_EQ(lives.last(), 0);
    EXPECT_TRUE(reader.waitForEnd(2000));
}

TEST_F(SyncStreamTest, AStreamEndsWithItsSessionAndCarriesNothingAfterIt) {
    struct Case {
        const char* what;
        // Ends the session behind the given token, which is the stream's own and not manager_.
        std::function<void(const QString& token)> end;
    };
    const QList<Case> cases = {
        {"signed out",
         [&](const QString& token) {
             // Signs out only the session of the token used, so manager_ can still post the change
             // afterwards.
             ASSERT_EQ(backend().post("/auth/v1/logout?scope=local", QByteArray(), token).status, 204);
         }},
        {"signed out elsewhere",
         [&](const QString&) {
             // Called with manager_, this ends the user's other sessions, the stream's among them,
             // and keeps the caller's.
             ASSERT_EQ(backend().post("/auth/v1/logout?scope=others", QByteArray(), manager_).status, 204);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh sign-in for each case gives the stream a session apart from manager_.
        const QString token = backend().tokenOf(u"manager"_s);
        DeviceModel device;
        StreamReader reader(server_.port(), token, streamRequest(u"m"_s));
        firstRound(reader, device);
        c.end(token);
        // Each case needs its own id, after-1 then after-2, because the first case's row is
        // already in the second case's opening round.
        const QString id = u"after-"_s + QString::number(++n);
        apply({change(u"machine_sessions"_s, id, u"PUT"_s, session(QDateTime::currentMSecsSinceEpoch()))});
        QElapsedTimer timer;
        timer.start();
        std::optional<qint64> lastLife;
        while (const std::optional<QJsonObject> line = reader.next(3000)) {
            // Searches the line's whole JSON text, so the id is caught in whatever field it
            // appears.
            EXPECT_FALSE(QJsonDocument(*line).toJson().contains(id.toUtf8())) << c.what;
            if (line->contains(u"token_expires_in"_s)) lastLife = line->value(u"token_expires_in"_s).toInteger();
        }
        // Also fails when no line told a token life, since an empty optional never equals 0.
        EXPECT_EQ(lastLife, 0) << c.what;
        EXPECT_TRUE(reader.waitForEnd(1000)) << c.what;
        // Shorter than the 3-second wait for a line, so a stream that merely falls silent without
        // ending fails here.
        EXPECT_LT(timer.elapsed(), 2000) << c.what;
    }
}

}  // namespace
}  // namespace tarvesk::test
