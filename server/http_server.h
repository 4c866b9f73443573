#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace tarvesk::server {

// The HTTP library's server with the connection handling a server facing a hostile network needs:
//   - every connection gets its own thread, up to kMaxConnections (more wait their turn), so slow
//     clients and long-lived sync streams never hold the thread another request waits for;
//   - a request's head and body must arrive within kRequestDeadline of its first byte, however slowly
//     it drips; an idle kept-alive connection is closed after kKeepAliveIdle;
//   - replies go out at once (TCP_NODELAY), the listen queue is the system's usual length, and a port
//     another process listens on is an error rather than shared with it.
class HttpServer : public httplib::Server {
public:
    static constexpr size_t kMaxConnections = 512;
    static constexpr std::chrono::seconds kRequestDeadline{10};
    static constexpr std::chrono::seconds kKeepAliveIdle{5};
    static constexpr size_t kRequestsPerConnection = 1000;

    HttpServer();

    // Binds the address and port (0: a free one) and returns the port; -1 on failure, with error() saying why.
    int bindTo(const std::string& host, int port);
    const std::string& error() const { return error_; }

    // Whether the request being answered on this thread was cut off at the deadline.
    static bool requestTimedOut();
    // Whether stop() was called: waiting connections give up.
    bool stopping() const;

private:
    bool process_and_close_socket(socket_t sock) override;

    std::string error_;
};

}  // namespace tarvesk::server
