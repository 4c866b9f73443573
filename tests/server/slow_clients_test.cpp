#include "tests/server/dripping_connection.h"
#include "tests/server/server_fixture.h"
#include "tests/server/sync_stream_reader.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

class SlowClientsTest : public ManagerServerTest {
protected:
    // The slowest of a few requests of another client, in milliseconds.
    qint64 slowestOtherRequest(int requests) {
        Backend other(server_.port());
        qint64 slowest = 0;
        for (int i = 0; i < requests; ++i) {
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(other.rpc("my_access", {}, manager_).status, 200);
            slowest = std::max(slowest, timer.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return slowest;
    }
};

TEST_F(SlowClientsTest, DrippingHeadersHoldNobodyUpAndAreCutOffAtTheDeadline) {
    std::vector<std::unique_ptr<DrippingConnection>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<DrippingConnection>(server_.port()));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::atomic<bool> dripping = true;
    std::atomic<int> cutOff = 0;
    std::atomic<qint64> lastCutMs = 0;
    QElapsedTimer since;
    since.start();
    std::thread dripper([&] {
        std::vector<bool> open(slow.size(), true);
        while (dripping && since.elapsed() < 25'000) {
            for (size_t i = 0; i < slow.size(); ++i) {
                if (open[i] && !slow[i]->drip()) {
                    open[i] = false;
                    ++cutOff;
                    lastCutMs = since.elapsed();
                }
            }
            if (cutOff == int(slow.size())) break;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    });
    EXPECT_LT(slowestOtherRequest(15), 1000);
    dripper.join();
    dripping = false;
    // Each was cut off after the ten seconds a request head may take, and not long before.
    EXPECT_EQ(cutOff, 64);
    EXPECT_GE(lastCutMs, 9'000);
    EXPECT_LE(lastCutMs, 13'000);
    for (const auto& connection : slow)
        EXPECT_TRUE(connection->answer().startsWith("HTTP/1.1 408")) << connection->answer().toStdString();
}

TEST_F(SlowClientsTest, OneUsersStreamsAreCappedOldestFirstAndHoldNobodyUp) {
    const QString token = backend().tokenOf(u"operator"_s);
    std::vector<std::unique_ptr<StreamReader>> streams;
    for (int i = 0; i < 64; ++i) {
        streams.push_back(
            std::make_unique<StreamReader>(server_.port(), token, streamRequest(u"d"_s + QString::number(i))));
        ASSERT_EQ(streams.back()->status(), 200) << i;
    }
    EXPECT_LT(slowestOtherRequest(5), 1000);
    for (size_t i = 0; i < streams.size(); ++i) {
        const bool kept = i + 8 >= streams.size();
        if (kept) {
            const std::optional<Round> round = readRound(*streams[i], 3000);
            EXPECT_TRUE(round) << "stream " << i;
        } else {
            EXPECT_TRUE(streams[i]->waitForEnd(3000)) << "stream " << i;
        }
    }
}

}  // namespace
}  // namespace tarvesk::test
