#include "tests/server/server_fixture.h"
#include "tests/server/sync_stream_reader.h"

#include <QElapsedTimer>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// A raw connection that sends a request head a little at a time, as a hostile or very slow client does.
class DrippingConnection {
public:
    explicit DrippingConnection(int port) : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(sock_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        drip("POST /rest/v1/rpc/my_access HTTP/1.1\r\nHost: x\r\n");
    }
    ~DrippingConnection() { ::close(sock_); }
    DrippingConnection(const DrippingConnection&) = delete;
    DrippingConnection& operator=(const DrippingConnection&) = delete;

    bool connected() const { return connected_; }
    // Sends one more header line; false once the server has closed the connection.
    bool drip(const char* text = "X-Slow: yes\r\n") {
        if (closedByServer()) return false;
        return ::send(sock_, text, std::strlen(text), MSG_NOSIGNAL) > 0;
    }
    // Reads what the server sent; true once it has closed its side.
    bool closedByServer() {
        for (;;) {
            char buffer[1024];
            const ssize_t n = ::recv(sock_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
            answer_.append(buffer, n);
        }
    }
    const QByteArray& answer() const { return answer_; }

private:
    int sock_;
    QByteArray answer_;
    bool connected_ = false;
};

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
    for (const auto& connection : slow) EXPECT_TRUE(connection->answer().startsWith("HTTP/1.1 408")) << connection->answer().toStdString();
}

TEST_F(SlowClientsTest, OneUsersStreamsAreCappedOldestFirstAndHoldNobodyUp) {
    const QString token = backend().tokenOf(u"operator"_s);
    std::vector<std::unique_ptr<StreamReader>> streams;
    for (int i = 0; i < 64; ++i) {
        streams.push_back(std::make_unique<StreamReader>(server_.port(), token, streamRequest(u"d"_s + QString::number(i))));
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
