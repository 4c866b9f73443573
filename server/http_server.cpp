#include "server/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvesk::server {

namespace {

using Clock = std::chrono::steady_clock;

// Set on a connection's thread while its request ran out of time, for the error answer.
thread_local bool tRequestTimedOut = false;

constexpr std::chrono::seconds kIoTimeout{5};
// How often a waiting connection looks whether the server is stopping.
constexpr std::chrono::milliseconds kStopCheck{100};

void setFlag(int sock, int level, int option) {
    const int yes = 1;
    setsockopt(sock, level, option, &yes, sizeof yes);
}

// Threads made on demand, one per waiting task, up to a maximum; idle ones are reused.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t maxThreads)
        : max_(maxThreads) {}

    void enqueue(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
        ready_.notify_one();
    }

    void shutdown() override {
        std::vector<std::thread> threads;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    const size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// A connection's socket as the library's stream, buffered, with a deadline for reading each request.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int sock, const HttpServer& server)
        : sock_(sock),
          server_(server) {}

    // Waits for the next request's first byte; false when the connection stays idle or the server stops.
    bool waitForRequest() {
        if (begin_ == end_ && !readable(Clock::now() + HttpServer::kKeepAliveIdle)) return false;
        return begin_ != end_ || fill() > 0;
    }
    void startRequest() { deadline_ = Clock::now() + HttpServer::kRequestDeadline; }

    bool is_readable() const override {
        return begin_ != end_ || readable(std::min(Clock::now() + kIoTimeout, deadline_));
    }
    bool is_writable() const override { return waitFor(POLLOUT, kIoTimeout) > 0; }

    bool timedOut() const { return timedOut_; }

    ssize_t read(char* out, size_t size) override {
        if (begin_ == end_) {
            if (Clock::now() >= deadline_ || !is_readable()) {
                if (Clock::now() >= deadline_) timedOut_ = tRequestTimedOut = true;
                return -1;
            }
            if (fill() <= 0) return -1;
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(out, buffer_ + begin_, n);
        begin_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* data, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, data, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // Waits for data until `until`, looking every moment whether the server is stopping.
    bool readable(Clock::time_point until) const {
        for (;;) {
            if (server_.stopping()) return false;
            const auto left = until - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            const int ready = waitFor(POLLIN, std::min<Clock::duration>(left, kStopCheck));
            if (ready != 0) return ready > 0;
        }
    }

    int waitFor(short events, Clock::duration timeout) const {
        if (timeout < Clock::duration::zero()) return 0;
        pollfd fd{sock_, events, 0};
        const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
        for (;;) {
            const int rc = ::poll(&fd, 1, ms);
            if (rc >= 0 || errno != EINTR) return rc > 0 && (fd.revents & (events | POLLHUP | POLLERR)) ? 1 : rc;
        }
    }

    ssize_t fill() {
        for (;;) {
            const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            if (n >= 0 || errno != EINTR) {
                begin_ = 0;
                end_ = n > 0 ? size_t(n) : 0;
                return n;
            }
        }
    }

    using NameCall = int (*)(int, sockaddr*, socklen_t*);
    void address(NameCall call, std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (call(sock_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&storage);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    const int sock_;
    const HttpServer& server_;
    char buffer_[16 * 1024];
    size_t begin_ = 0;
    size_t end_ = 0;
    Clock::time_point deadline_ = Clock::now();
    bool timedOut_ = false;
};

}  // namespace

HttpServer::HttpServer() {
    // The library takes ownership of the queue it is handed.
    new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
    set_tcp_nodelay(true);
    // Unlike the library's default, no SO_REUSEPORT: a second server on the same port must fail, not
    // take half of the first one's connections.
    set_socket_options([](socket_t sock) {
        setFlag(sock, SOL_SOCKET, SO_REUSEADDR);
        setFlag(sock, IPPROTO_TCP, TCP_NODELAY);
    });
    set_keep_alive_max_count(kRequestsPerConnection);
}

bool HttpServer::requestTimedOut() { return tRequestTimedOut; }

// The library's stop() closes the listening socket at once but marks the server stopped only after
// every connection has ended.
bool HttpServer::stopping() const { return svr_sock_ == INVALID_SOCKET; }

int HttpServer::bindTo(const std::string& host, int port) {
    errno = 0;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        error_ = errno == EADDRINUSE ? std::string("the port is already in use") : std::string(std::strerror(errno));
        return -1;
    }
    // The library listens with a queue of 5, which drops connections under a burst of sign-ins.
    if (::listen(svr_sock_, SOMAXCONN) != 0) {
        error_ = std::strerror(errno);
        return -1;
    }
    return bound;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    setFlag(sock, IPPROTO_TCP, TCP_NODELAY);
    bool ok = false;
    {
        DeadlineStream stream(sock, *this);
        for (size_t left = kRequestsPerConnection; left > 0; --left) {
            if (!stream.waitForRequest()) break;
            stream.startRequest();
            tRequestTimedOut = false;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            // What follows a request cut off in the middle is not the start of another one.
            if (!ok || closed || stream.timedOut()) break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace tarvesk::server
