#pragma once

// A raw loopback connection that sends exactly the bytes a test gives it, from a chosen loopback
// address, and reads what the server answers: for requests no well-behaved client would send.

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarvesk::test {

class RawConnection {
public:
    explicit RawConnection(int port, const char* from = "127.0.0.1")
        : sock_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(sock_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(sock_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(sock_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // Sends all of `bytes`, waiting at most `timeoutMs` for room; false once the server stops reading
    // or has closed.
    bool send(const QByteArray& bytes, int timeoutMs = 5000) {
        qsizetype sent = 0;
        QElapsedTimer timer;
        timer.start();
        while (sent < bytes.size()) {
            read();
            const ssize_t n = ::send(sock_, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (closed_ || timer.elapsed() > timeoutMs) return false;
            pollfd fd{sock_, POLLOUT, 0};
            ::poll(&fd, 1, 50);
        }
        return true;
    }
    bool send(const char* text) { return send(QByteArray(text)); }

    // Reads what has arrived; true once the server has closed its side (or reset the connection).
    bool read() {
        while (!closed_) {
            char buffer[4096];
            const ssize_t n = ::recv(sock_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                answer_.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
            break;
        }
        return closed_;
    }

    // Waits up to `timeoutMs` for an answer's head (or the close); true when one came.
    bool waitForAnswer(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!answer_.contains("\r\n\r\n") && !read() && timer.elapsed() < timeoutMs) {
            pollfd fd{sock_, POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return answer_.contains("\r\n\r\n");
    }
    // Waits up to `timeoutMs` for the server to close the connection.
    bool waitForClose(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!read() && timer.elapsed() < timeoutMs) {
            pollfd fd{sock_, POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return closed_;
    }

    // The answer's status, 0 before one came.
    int status() const {
        if (!answer_.startsWith("HTTP/1.1 ")) return 0;
        return answer_.mid(9, 3).toInt();
    }
    const QByteArray& answer() const { return answer_; }

private:
    int sock_;
    bool connected_ = false;
    bool closed_ = false;
    QByteArray answer_;
};

}  // namespace tarvesk::test
