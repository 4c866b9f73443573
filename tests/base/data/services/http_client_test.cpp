#include "base/data/services/http_client.h"
#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// A one-shape HTTP responder on a loopback port: it reads one whole request, keeps it, and answers
// with what the test asks for.
class Responder {
public:
    using Answer = std::function<void(QTcpSocket&, const QByteArray& body)>;

    explicit Responder(Answer answer)
        : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(*socket); });
        });
    }

    QString url(const QString& path = u"/x"_s) const {
        return u"http://127.0.0.1:"_s + QString::number(server_.serverPort()) + path;
    }
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head_.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    const QByteArray& requestLine() const { return requestLine_; }

private:
    void read(QTcpSocket& socket) {
        pending_ += socket.readAll();
        const qsizetype end = pending_.indexOf("\r\n\r\n");
        if (end < 0) return;
        head_ = pending_.left(end);
        requestLine_ = head_.left(head_.indexOf("\r\n"));
        const qsizetype length = header("Content-Length").toLongLong();
        if (pending_.size() < end + 4 + length) return;
        const QByteArray body = pending_.mid(end + 4, length);
        pending_.clear();
        answer_(socket, body);
    }

    QTcpServer server_;
    Answer answer_;
    QByteArray pending_;
    QByteArray head_;
    QByteArray requestLine_;
};

void reply(QTcpSocket& socket, int status, const QByteArray& body,
           const QByteArray& type = "application/octet-stream") {
    socket.write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket.disconnectFromHost();
}

TEST(HttpClient, SendsTheBackendKeysAndBinaryBodiesBothWays) {
    Responder responder([](QTcpSocket& socket, const QByteArray& body) { reply(socket, 201, body + '\0' + '\xff'); });
    const HttpClient http;
    QByteArray photo("\xff\xd8\xff\xe0", 4);
    photo.append('\0').append("jpeg bytes").append('\x80');

    HttpRequest upload("POST", QUrl(responder.url(u"/storage/v1/object/receipts/r1.jpg"_s)), u"backend"_s);
    upload.binary(photo, "image/jpeg").backendKeys(u"anon"_s, u"user-token"_s);
    const HttpAnswer answer = test::await(http.send(upload));
    EXPECT_EQ(answer.status, 201);
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer.body, photo + '\0' + '\xff');
    EXPECT_EQ(responder.requestLine(), QByteArray("POST /storage/v1/object/receipts/r1.jpg HTTP/1.1"));
    EXPECT_EQ(responder.header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(responder.header("apikey"), QByteArray("anon"));
    EXPECT_EQ(responder.header("Authorization"), QByteArray("Bearer user-token"));

    // Signed out: the anonymous key stands in for the token.
    HttpRequest signedOut("POST", QUrl(responder.url()), u"backend"_s);
    signedOut.json("{}").backendKeys(u"anon"_s);
    test::await(http.send(signedOut));
    EXPECT_EQ(responder.header("Authorization"), QByteArray("Bearer anon"));
    EXPECT_EQ(responder.header("Accept"), QByteArray("application/json"));
}

TEST(HttpClient, AnyStatusIsAnAnswerAndNoAnswerIsANetworkError) {
    Responder responder([](QTcpSocket& socket, const QByteArray&) { reply(socket, 404, R"({"code":"x"})"); });
    const HttpClient http;
    const HttpAnswer answer = test::await(http.send(HttpRequest("GET", QUrl(responder.url()), u"backend"_s)));
    EXPECT_EQ(answer.status, 404);
    EXPECT_FALSE(answer.ok());

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const HttpRequest nowhere("GET", QUrl(u"http://127.0.0.1:"_s + QString::number(port)), u"sync service"_s);
    try {
        test::await(http.send(nowhere));
        ADD_FAILURE() << "no failure";
    } catch (const NetworkError& failure) {
        EXPECT_TRUE(failure.message().startsWith(u"The sync service cannot be reached: "_s));
    }
}

// An answer that trickles in a byte at a time never goes idle, so only a total time-out ends it.
TEST(HttpClient, TheTimeOutCoversTheWholeExchangeNotOnlySilence) {
    QList<std::shared_ptr<QTimer>> tricklers;
    Responder responder([&tricklers](QTcpSocket& socket, const QByteArray&) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        auto timer = std::make_shared<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, &socket, [&socket] { socket.write("x"); });
        timer->start(50);
        tricklers.append(timer);
    });
    const HttpClient http;
    HttpRequest slow("GET", QUrl(responder.url()), u"backend"_s);
    slow.timeout(600);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(test::await(http.send(slow)), TimeoutError);
    EXPECT_LT(elapsed.elapsed(), 3000);
    EXPECT_GE(elapsed.elapsed(), 550);
}

// A stream read more slowly than it arrives waits in the sender: the server can hand the kernel little
// more than what was read plus the sockets' buffers (a few MB on loopback), not the whole stream. A posted
// request, as the sync stream is: Qt's network thread read every byte of those before.
TEST(HttpClient, AStreamReadSlowlyHoldsTheSenderBack) {
    constexpr qint64 kStreamBytes = 256 * 1024 * 1024;
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";  // 64 KB of body
    qint64 sent = 0;  // written: all but two chunks of it taken by the kernel
    Responder responder([&](QTcpSocket& socket, const QByteArray&) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n");
        const auto pump = [&socket, &sent, &chunk] {
            while (socket.bytesToWrite() < 2 * chunk.size() && sent < kStreamBytes) sent += socket.write(chunk);
        };
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, pump);
        pump();
    });
    const HttpClient http;
    HttpRequest request("POST", QUrl(responder.url()), u"sync service"_s);
    request.json(R"({"buckets":[]})");
    HttpReply reply = http.open(request, 0, 64 * 1024);
    ASSERT_TRUE(test::spinUntil([&] { return reply->bytesAvailable() > 0; }, 5000));
    // Read slowly for a while, a little at a time, as a busy consumer does.
    qint64 read = 0;
    for (int round = 0; round < 100; ++round) {
        read += reply->read(16 * 1024).size();
        test::spin(15);
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(sent - read, 48 * 1024 * 1024);
}

}  // namespace
}  // namespace tarvesk
