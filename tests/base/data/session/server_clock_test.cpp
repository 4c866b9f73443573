/*
 * Checks how ServerClock measures the distance between device and server time, stores it in
 * local_state and loads it again. Time moves only when a test sets device_.now or when the fake
 * server call sets it to the end of the round trip, so each offset can be worked out exactly.
 * refresh() reads the device clock before and after that call, and its result says whether the
 * measurement was taken over. The last test uses the real system clock and therefore allows a
 * tolerance.
 */
#include "base/data/session/server_clock.h"
#include "base/core/errors/app_errors.h"
#include "base/data/database/local_state.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// A device clock the test sets; the fake server-time call moves it to the end of the round trip.
struct FakeDevice {
    qint64 now = 0;
    // The returned function keeps a pointer to this object, so the device has to outlive every
    // clock built from it and must not be moved.
    ServerClock::DeviceClock reader() {
        return [this] { return now; };
    }
    ServerTimeFunction answering(qint64 serverMs, qint64 endMs) {
        // The captures live in the lambda object, not in the coroutine it starts, so the function
        // has to stay alive until its task has finished.
        return [this, serverMs, endMs]() -> QCoro::Task<qint64> {
            now = endMs;
            co_return serverMs;
        };
    }
};

class ServerClockTest : public test::TempDirTest {
protected:
    void SetUp() override { sync_ = test::await(SyncDatabase::open(path(u"c.sqlite"_s), u"k"_s, sessionSchema())); }
    AppDatabase db() { return AppDatabase(*sync_); }
    // Reads the stored text past the clock, so a test can tell an offset that was saved from one
    // that is only held in memory.
    std::optional<QString> stored() { return test::await(LocalState::read(db(), u"clock_offset_ms"_s)); }

    std::unique_ptr<SyncDatabase> sync_;
    FakeDevice device_;
};

TEST_F(ServerClockTest, TheOffsetIsTheServerTimeLessTheStartAndHalfTheRoundTrip) {
    ServerClock clock(device_.reader());
    device_.now = 1000;
    // The trip runs from 1000 to 1200, so half of it is 100 and the offset is 5000 - 1000 - 100 =
    // 3900.
    EXPECT_TRUE(test::await(clock.refresh(db(), device_.answering(5000, 1200))));
    EXPECT_EQ(clock.offsetMs(), 3900);
    EXPECT_EQ(stored(), u"3900"_s);
    device_.now = 7000;
    EXPECT_EQ(clock.nowMs(), 7000 + 3900);
    EXPECT_EQ(clock.deviceNowMs(), 7000);

    // Another clock of the same database starts from the stored offset.
    ServerClock reopened(device_.reader());
    test::await(reopened.load(db()));
    EXPECT_EQ(reopened.offsetMs(), 3900);
}

// A first good measurement gives 500 to hold on to. A trip of 10000 ms is still accepted and 10001
// ms is not; -1 means the device clock was set back during the call.
TEST_F(ServerClockTest, SlowOrBackwardMeasurementsKeepThePreviousOffset) {
    ServerClock clock(device_.reader());
    ASSERT_TRUE(test::await(clock.refresh(db(), device_.answering(500, 0))));
    ASSERT_EQ(clock.offsetMs(), 500);

    const QList<std::pair<qint64, bool>> roundTrips = {{10001, false}, {-1, false}, {10000, true}};
    for (const auto& [roundTrip, accepted] : roundTrips) {
        // Needed in each round, since the call before left the clock at the end of its own trip.
        device_.now = 100000;
        EXPECT_EQ(test::await(clock.refresh(db(), device_.answering(200000, 100000 + roundTrip))), accepted)
            << roundTrip;
    }
    // Only the 10000 ms trip counted: 200000 - 100000 - 5000.
    EXPECT_EQ(clock.offsetMs(), 95000);
    EXPECT_EQ(stored(), u"95000"_s);
}

TEST_F(ServerClockTest, AnyFailureOfTheServerTimeCallIsAFailedMeasurement) {
    ServerClock clock(device_.reader());
    // The offset starts at 42 rather than 0, so that a failure resetting it would be noticed.
    ASSERT_TRUE(test::await(clock.refresh(db(), device_.answering(42, 0))));
    const QList<std::pair<const char*, ServerTimeFunction>> failures = {
        {"no network",
         []() -> QCoro::Task<qint64> {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine. Without it the exception would leave the call itself instead of the
             // awaited task.
             throw NetworkError(u"down"_s);
             co_return 0;
         }},
        {"time-out",
         []() -> QCoro::Task<qint64> {
             throw TimeoutError(u"slow"_s);
             co_return 0;
         }},
        {"malformed",
         []() -> QCoro::Task<qint64> {
             throw FormatError(u"no now_ms"_s);
             co_return 0;
         }},
        {"refused",
         []() -> QCoro::Task<qint64> {
             throw BackendError(u"500"_s, u"boom"_s);
             co_return 0;
         }},
        {"other",
         []() -> QCoro::Task<qint64> {
             throw std::runtime_error("odd");
             co_return 0;
         }},
    };
    for (const auto& [what, call] : failures) {
        EXPECT_FALSE(test::await(clock.refresh(db(), call))) << what;
        EXPECT_EQ(clock.offsetMs(), 42) << what;
    }
}

// Text that is not a whole number counts as 0 and is not cut down: "12.5" does not become 12.
// Negative offsets are valid, for a device that runs ahead.
TEST_F(ServerClockTest, LoadingReadsTheStoredIntegerOrZero) {
    const QList<std::pair<std::optional<QString>, qint64>> cases = {
        {u"abc"_s, 0}, {u"-250"_s, -250}, {u"12.5"_s, 0}, {u""_s, 0}, {std::nullopt, 0}, {u"3900"_s, 3900}};
    for (const auto& [text, offset] : cases) {
        // Removes the row of the case before, so that nullopt really means nothing is stored.
        test::await(db().execute(u"DELETE FROM local_state"_s));
        if (text) test::await(LocalState::write(db(), u"clock_offset_ms"_s, *text));
        ServerClock clock(device_.reader());
        test::await(clock.load(db()));
        EXPECT_EQ(clock.offsetMs(), offset) << text.value_or(u"(none)"_s).toStdString();
    }
}

TEST(ServerClockSystemTest, TheSystemClockIsWholeMillisecondsOfTheEpoch) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = ServerClock::systemClock()();
    EXPECT_GE(now, before);
    EXPECT_LE(now - before, 1000);
    // A clock built without arguments reads the system clock and starts with no offset.
    ServerClock clock;
    EXPECT_EQ(clock.offsetMs(), 0);
    EXPECT_LE(std::abs(clock.now().toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 1000);
}

}  // namespace
}  // namespace tarvesk
