#include "server/http_server.h"
#include "tests/server/dripping_connection.h"
#include "tests/server/raw_connection.h"
#include "tests/server/server_fixture.h"
#include "tests/server/sync_stream_reader.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

class SlowClientsTest : public ManagerServerTest {
protected:
    // Floods of connections need more descriptors than a shell's usual 1024, here and in the server,
    // which inherits the limit.
    static void SetUpTestSuite() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    static bool enoughDescriptors(rlim_t needed) {
        rlimit limit{};
        return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= needed;
    }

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

TEST_F(SlowClientsTest, ThousandsOfIdleConnectionsHoldNobodyUpAndCloseAfterTheIdleLimit) {
    if (!enoughDescriptors(3000)) GTEST_SKIP() << "needs 3000 descriptors";
    // From a few machines, under each one's cap.
    const char* const machines[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15"};
    std::vector<std::unique_ptr<RawConnection>> idle;
    QElapsedTimer since;
    since.start();
    for (int i = 0; i < 1100; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server_.port(), machines[i % 5]));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    EXPECT_LT(slowestOtherRequest(5), 1000);
    // Each is closed five seconds after it was accepted, not after it reached a worker.
    size_t open = idle.size();
    while (open > 0 && since.elapsed() < 9'000) {
        open = size_t(std::count_if(idle.begin(), idle.end(), [](const auto& connection) { return !connection->read(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(open, 0u) << "still open after " << since.elapsed() << " ms";
}

TEST_F(SlowClientsTest, AnAddressAtItsCapGivesUpItsOldestIdleConnections) {
    if (!enoughDescriptors(1000)) GTEST_SKIP() << "needs 1000 descriptors";
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server_.port(), "127.0.0.20"));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    // The 256 newest stay; the older ones are closed at once, long before they would time out.
    QElapsedTimer timer;
    timer.start();
    const auto oldestClosed = [&] {
        return std::all_of(idle.begin(), idle.begin() + 44, [](const auto& connection) { return connection->read(); });
    };
    while (!oldestClosed() && timer.elapsed() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(oldestClosed());
    EXPECT_TRUE(std::none_of(idle.begin() + 44, idle.end(), [](const auto& connection) { return connection->read(); }));
    // A request from that machine still gets through, and takes the place of its oldest idle connection.
    EXPECT_EQ(Backend(server_.port(), "127.0.0.20").rpc("my_access", {}, manager_).status, 200);
    EXPECT_TRUE(idle.at(44)->waitForClose(1000));
}

TEST_F(SlowClientsTest, HeadsTrickledInFromAFewAddressesLeaveRoomForAnother) {
    constexpr int kAddresses = 17;
    constexpr size_t kPerAddress = server::HttpServer::kMaxConnectionsPerAddress;
    if (!enoughDescriptors(kAddresses * kPerAddress + 512)) GTEST_SKIP() << "needs more descriptors";
    // Each address at its own cap, each connection one byte into its head: more than the table holds.
    std::vector<std::unique_ptr<RawConnection>> heads;
    for (int a = 0; a < kAddresses; ++a) {
        const std::string from = "127.0.1." + std::to_string(a + 1);
        for (size_t i = 0; i < kPerAddress; ++i) {
            heads.push_back(std::make_unique<RawConnection>(server_.port(), from.c_str()));
            heads.back()->send("P");
        }
    }
    // Another machine's requests still get through, every one, well before the heads' deadline.
    Backend other(server_.port(), "127.0.2.1");
    QElapsedTimer timer;
    timer.start();
    int answered = 0;
    for (int i = 0; i < 10; ++i) answered += other.rpc("my_access", {}, manager_).status == 200 ? 1 : 0;
    EXPECT_EQ(answered, 10);
    EXPECT_LT(timer.elapsed(), 5000);
    // The oldest head was given up for it.
    EXPECT_TRUE(heads.front()->waitForClose(1000));
}

}  // namespace
}  // namespace tarvesk::test
