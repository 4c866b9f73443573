#pragma once

// A raw loopback connection that sends a request head a little at a time, for the tests and the load
// benchmark of the server.

#include <QByteArray>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvesk::test {

// A raw connection that sends a request head a little at a time, as a hostile or very slow client does.
class DrippingConnection {
public:
    explicit DrippingConnection(int port)
        : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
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

}  // namespace tarvesk::test
