#include "server/http_server.h"
#include "server/password_checks.h"
#include "tests/server/raw_connection.h"
#include "tests/server/server_fixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr qsizetype kMiB = 1024 * 1024;

// A process's memory figure from its status ("VmHWM:", the peak resident so far, or "VmRSS:", the
// resident now), in bytes.
qint64 memoryOf(qint64 pid, const QByteArray& figure) {
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(figure)) return line.mid(figure.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

qint64 peakMemory(qint64 pid) { return memoryOf(pid, "VmHWM:"); }

// Starts the process's peak afresh from its resident memory now.
bool resetPeakMemory(qint64 pid) {
    QFile clear(u"/proc/"_s + QString::number(pid) + u"/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QByteArray head(const char* extraHeaders, const QString& token = {}) {
    QByteArray text = "POST /rest/v1/rpc/my_access HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty()) text += "apikey: " + QByteArray(kAnonKey) + "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n";
    return text + extraHeaders + "\r\n";
}

QByteArray chunk(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }

// Sends `piece` again and again until the server answers or stops reading, up to `limit` bytes.
void flood(RawConnection& connection, const QByteArray& piece, qsizetype limit) {
    for (qsizetype sent = 0; sent < limit && connection.status() == 0; sent += piece.size())
        if (!connection.send(piece, 3000)) break;
}

class RequestLimitsTest : public ManagerServerTest {
protected:
    // The sign-in checks the manager's password at the real cost first, so growth measured from the
    // peak so far starts above its 64 MiB.
    bool realPasswordCost() const override { return true; }
};

TEST_F(RequestLimitsTest, BodiesBeyondTheCapAreRefusedWhateverTheirFraming) {
    const QByteArray filler(64 * 1024, 'x');
    struct Case {
        const char* what;
        QByteArray head;
        QByteArray piece;  // sent again and again after the head, up to 32 MiB; none when empty
        QByteArray body;   // sent once
        int status;
    };
    const QList<Case> cases = {
        // No credentials needed to make the server read it all.
        {"chunked without end", head("Transfer-Encoding: chunked\r\n"), chunk(filler), {}, 413},
        {"no length, read to the end", head(""), filler, {}, 413},
        {"a length over the cap, answered before any body", head("Content-Length: 9437184\r\n"), {}, {}, 413},
        {"a compressed body, which could inflate past any cap",
         head("Content-Encoding: gzip\r\nContent-Length: 22\r\n"),
         {},
         QByteArray::fromHex("1f8b0800000000000203abae050043bfa6a302000000"),
         415},
        {"chunked within the cap", head("Transfer-Encoding: chunked\r\n", manager_), {}, chunk("{}") + chunk({}), 200},
    };
    for (const Case& c : cases) {
        RawConnection connection(server_.port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head)) << c.what;
        if (!c.body.isEmpty()) connection.send(c.body);
        if (!c.piece.isEmpty()) flood(connection, c.piece, 32 * kMiB);
        EXPECT_TRUE(connection.waitForAnswer(3000)) << c.what;
        EXPECT_EQ(connection.status(), c.status) << c.what << ": " << connection.answer().left(300).toStdString();
        if (c.status != 200) {
            EXPECT_TRUE(connection.waitForClose(3000)) << c.what;
        }
    }
    EXPECT_EQ(backend().rpc("my_access", {}, manager_).status, 200);  // still serving
}

TEST_F(RequestLimitsTest, UnboundedBodiesLeaveTheServersMemoryAlone) {
    const qint64 before = peakMemory(server_.processId());
    ASSERT_GT(before, 0);
    const QByteArray piece = chunk(QByteArray(64 * 1024, 'x'));
    std::vector<std::thread> senders;
    std::atomic<int> refused = 0;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            RawConnection connection(server_.port());
            if (!connection.send(head("Transfer-Encoding: chunked\r\n"))) return;
            flood(connection, piece, 128 * kMiB);
            if (connection.waitForAnswer(3000) && connection.status() == 413) ++refused;
        });
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(refused, 4);
    const qint64 grown = peakMemory(server_.processId()) - before;
    EXPECT_LT(grown, 150 * kMiB) << grown / kMiB << " MiB";
}

TEST_F(RequestLimitsTest, PasswordResetsHashAtTheSignInsTurns) {
    // Each hash takes 64 MiB for a moment; eight resets at once must not take eight times that.
    constexpr int kResets = 8;
    constexpr qint64 kHash = 64 * kMiB;
    const QString op = userId(u"operator"_s);
    const qint64 pid = server_.processId();
    ASSERT_TRUE(resetPeakMemory(pid));
    const qint64 before = peakMemory(pid);
    ASSERT_GT(before, 0);
    std::atomic<int> done = 0;
    std::vector<std::thread> resets;
    for (int i = 0; i < kResets; ++i) {
        resets.emplace_back([&, i] {
            Backend admin(server_.port());
            const QJsonObject body{{u"action"_s, u"reset_password"_s},
                                   {u"user_id"_s, op},
                                   {u"password"_s, u"a long password "_s + QString::number(i)}};
            if (admin.post("/functions/v1/admin-users", body, manager_).status == 200) ++done;
        });
    }
    for (std::thread& reset : resets) reset.join();
    EXPECT_EQ(done, kResets);
    const qint64 grown = peakMemory(pid) - before;
    EXPECT_LT(grown, server::PasswordChecks::kAtOnce * kHash + 32 * kMiB) << grown / kMiB << " MiB";
}

TEST_F(RequestLimitsTest, OneAddressHoldsABoundedShareOfBodiesHeldOpen) {
    constexpr int kConnections = 32;
    // What a connection costs beside its body: its thread's stack and arena, its buffers, its request.
    constexpr qint64 kPerConnection = 256 * 1024;
    constexpr qint64 kOverhead = kConnections * kPerConnection;
    const qint64 pid = server_.processId();
    // Measured from now rather than from the sign-in's peak, which would hide the first 64 MiB.
    ASSERT_TRUE(resetPeakMemory(pid));
    const qint64 before = peakMemory(pid);
    ASSERT_GT(before, 0);
    // Each one byte short of the cap, then held open.
    const QByteArray body(8 * kMiB - 1, 'x');
    std::atomic<int> busy = 0;
    std::atomic<int> sent = 0;
    std::vector<std::thread> holders;
    for (int i = 0; i < kConnections; ++i) {
        holders.emplace_back([&] {
            RawConnection connection(server_.port(), "127.0.0.3");
            if (!connection.send(head("Content-Length: 8388608\r\n"))) return;
            if (connection.send(body, 10000)) ++sent;
            connection.waitForClose(3000);
            // Refused with a code the app's upload retries later.
            if (connection.status() == 503 && connection.answer().contains(R"("code":"53300")")) ++busy;
        });
    }
    // Another machine is served meanwhile.
    Backend other(server_.port(), "127.0.0.4");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(other.rpc("my_access", {}, manager_).status, 200);
    EXPECT_LT(timer.elapsed(), 5000);
    for (std::thread& holder : holders) holder.join();
    EXPECT_GT(busy, 0) << sent << " sent whole";
    const qint64 grown = peakMemory(pid) - before;
    const qint64 bound = qint64(server::HttpServer::kMaxHeldBytesPerAddress) + kOverhead;
    EXPECT_LT(grown, bound) << grown / 1024 << " KiB against " << bound / 1024;
    // The bodies' memory goes back to the system once their clients have gone.
    QElapsedTimer settling;
    settling.start();
    while (memoryOf(pid, "VmRSS:") - before >= kOverhead && settling.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const qint64 kept = memoryOf(pid, "VmRSS:") - before;
    EXPECT_LT(kept, kOverhead) << kept / 1024 << " KiB kept";
}

TEST_F(RequestLimitsTest, ASlowUploadGetsThroughAndAStalledOneIsCutOff) {
    // 192 KiB at 16 kB a second: longer than any fixed deadline for the whole body would allow.
    std::thread slow([this] {
        QByteArray body = R"({"pad":")" + QByteArray(192 * 1024, 'x') + R"("})";
        RawConnection connection(server_.port());
        ASSERT_TRUE(connection.send(head(("Content-Length: " + QByteArray::number(body.size()) + "\r\n").constData(),
                                         manager_)));
        for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
            ASSERT_TRUE(connection.send(body.mid(at, 16 * 1024))) << at;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_TRUE(connection.waitForAnswer(5000));
        EXPECT_EQ(connection.status(), 200) << connection.answer().left(300).toStdString();
    });
    // 64 bytes a second: far below any usable link.
    RawConnection stalled(server_.port());
    ASSERT_TRUE(stalled.send(head("Content-Length: 4096\r\n", manager_)));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30'000 && stalled.send(QByteArray(64, ' ')) && stalled.status() == 0)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    stalled.waitForAnswer(2000);
    EXPECT_EQ(stalled.status(), 408) << stalled.answer().left(300).toStdString();
    EXPECT_GE(timer.elapsed(), 9'000);
    EXPECT_LE(timer.elapsed(), 20'000);
    slow.join();
}

}  // namespace
}  // namespace tarvesk::test
