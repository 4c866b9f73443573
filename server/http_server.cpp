#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvesk::server {

namespace {

using Clock = HttpServer::Clock;

// How many connections one pass of the lobby accepts, so the waiting ones are looked at between bursts.
constexpr int kAcceptsPerPass = 256;
// How long accepting pauses when the process is out of descriptors and no connection is idle.
constexpr std::chrono::milliseconds kAcceptPause{50};

void setFlag(int sock, int level, int option) {
    const int yes = 1;
    setsockopt(sock, level, option, &yes, sizeof yes);
}


// As many connections as the process may open descriptors for, keeping some for its files.
size_t openConnectionLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return HttpServer::kMaxOpenConnections;
    const size_t descriptors = size_t(limit.rlim_cur);
    return std::min(HttpServer::kMaxOpenConnections, descriptors > 256 ? descriptors - 128 : descriptors / 2);
}

int statusOf(Cutoff cutoff) {
    switch (cutoff) {
    case Cutoff::None: return 0;
    case Cutoff::TimedOut: return 408;
    case Cutoff::HeadTooLarge: return 431;
    case Cutoff::BodyTooLarge: return 413;
    case Cutoff::AddressBusy: return 503;
    case Cutoff::UnsupportedEncoding: return 415;
    }
    return 0;
}

}  // namespace

// Worker threads made on demand, one per connection with a request, up to a maximum; idle ones are reused.
class HttpServer::Workers {
public:
    Workers(HttpServer& server, size_t maxThreads)
        : server_(server),
          max_(maxThreads) {}
    ~Workers() { shutdown(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void add(std::unique_ptr<ClientConnection> connection, Clock::time_point firstByte) {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back({std::move(connection), firstByte});
        if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
        ready_.notify_one();
    }

    // Waits for the running requests; the waiting ones are closed.
    void shutdown() {
        std::vector<std::thread> threads;
        std::deque<Job> dropped;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
            dropped.swap(jobs_);
        }
        ready_.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

private:
    struct Job {
        std::unique_ptr<ClientConnection> connection;
        Clock::time_point firstByte;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            server_.answer(std::move(job.connection), job.firstByte);
            lock.lock();
        }
    }

    HttpServer& server_;
    const size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// The accept loop and the connections waiting for a request, all polled by the thread that serves.
class HttpServer::Lobby {
public:
    explicit Lobby(HttpServer& server)
        : server_(server),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          maxOpen_(openConnectionLimit()) {}
    ~Lobby() { ::close(wake_); }
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    void run(int listening) {
        while (!server_.stopping_) {
            takeParked();
            std::vector<pollfd> fds;
            fds.reserve(waiting_.size() + 2);
            const Clock::time_point now = Clock::now();
            fds.push_back({now < acceptPausedUntil_ ? -1 : listening, POLLIN, 0});
            fds.push_back({wake_, POLLIN, 0});
            Clock::time_point next = now + std::chrono::seconds(1);
            if (now < acceptPausedUntil_) next = std::min(next, acceptPausedUntil_);
            for (const Waiting& waiting : waiting_) {
                fds.push_back({waiting.connection->descriptor(), POLLIN, 0});
                next = std::min(next, waiting.deadline);
            }
            const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            if (::poll(fds.data(), fds.size(), int(std::max<decltype(timeout)>(timeout, 0))) < 0 && errno != EINTR)
                break;
            if (server_.stopping_) break;
            if (fds[1].revents) {
                eventfd_t count = 0;
                eventfd_read(wake_, &count);
            }
            const Clock::time_point polled = Clock::now();
            auto waiting = waiting_.begin();
            for (size_t i = 2; i < fds.size(); ++i) {
                const auto current = waiting++;
                if (fds[i].revents)
                    arrived(current, polled);
                else if (polled >= current->deadline)
                    expired(current);
            }
            if (fds[0].revents) acceptAll(listening);
        }
        waiting_.clear();
        const std::lock_guard lock(parkedMutex_);
        closed_ = true;
        parked_.clear();
    }

    // From a worker: the connection waits here for its next request.
    void park(std::unique_ptr<ClientConnection> connection) {
        {
            const std::lock_guard lock(parkedMutex_);
            if (closed_) return;
            parked_.push_back(std::move(connection));
        }
        wake();
    }

    void wake() { eventfd_write(wake_, 1); }

private:
    struct Waiting {
        std::unique_ptr<ClientConnection> connection;
        Clock::time_point deadline;
        Clock::time_point firstByte;
        bool started = false;  // bytes of a request have arrived: not idle
    };
    using Entry = std::list<Waiting>::iterator;

    void takeParked() {
        std::vector<std::unique_ptr<ClientConnection>> parked;
        {
            const std::lock_guard lock(parkedMutex_);
            parked.swap(parked_);
        }
        const Clock::time_point now = Clock::now();
        for (auto& connection : parked) waiting_.push_back({std::move(connection), now + kIdleLimit, now});
    }

    void arrived(Entry entry, Clock::time_point now) {
        if (!entry->connection->receive()) {
            waiting_.erase(entry);
            return;
        }
        if (!entry->started && entry->connection->hasBytes()) {
            entry->started = true;
            entry->firstByte = now;
            entry->deadline = now + ClientConnection::kHeadDeadline;
        }
        if (entry->connection->hasHead()) toWorker(entry);
    }

    // An idle connection is closed; a head still arriving goes to a worker, which answers 408.
    void expired(Entry entry) {
        if (entry->started)
            toWorker(entry);
        else
            waiting_.erase(entry);
    }

    void toWorker(Entry entry) {
        server_.workers_->add(std::move(entry->connection), entry->firstByte);
        waiting_.erase(entry);
    }

    void acceptAll(int listening) {
        for (int i = 0; i < kAcceptsPerPass; ++i) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int sock = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (sock >= 0) {
                admit(sock, peer);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && !shedOldest())
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
            return;
        }
    }

    void admit(int sock, const sockaddr_storage& peer) {
        std::string ip;
        int port = 0;
        addressOf(peer, ip, port);
        setFlag(sock, IPPROTO_TCP, TCP_NODELAY);
        AddressLedger& ledger = server_.ledger_;
        if (ledger.full(ip)) shedOldestIdle(&ip);
        if (ledger.connections() >= maxOpen_) shedOldest();
        if (ledger.connections() >= maxOpen_ || !ledger.open(ip)) {
            ::close(sock);
            return;
        }
        const Clock::time_point now = Clock::now();
        waiting_.push_back(
            {std::make_unique<ClientConnection>(sock, std::move(ip), port, ledger, server_.stopping_), now + kIdleLimit,
             now});
    }

    // The lobby is in order of arrival: the first idle one (of the address, when given) is the oldest.
    bool shedOldestIdle(const std::string* address) {
        const auto oldest = std::find_if(waiting_.begin(), waiting_.end(), [address](const Waiting& waiting) {
            return !waiting.started && (!address || waiting.connection->address() == *address);
        });
        if (oldest == waiting_.end()) return false;
        waiting_.erase(oldest);
        return true;
    }

    // Room for one more when the table is full: an idle connection first, else the oldest head still
    // arriving, so heads trickled in from a few addresses cannot keep everyone else out.
    bool shedOldest() {
        if (shedOldestIdle(nullptr)) return true;
        if (waiting_.empty()) return false;
        waiting_.erase(waiting_.begin());
        return true;
    }

    HttpServer& server_;
    const int wake_;
    const size_t maxOpen_;
    std::list<Waiting> waiting_;
    Clock::time_point acceptPausedUntil_;
    std::mutex parkedMutex_;
    std::vector<std::unique_ptr<ClientConnection>> parked_;
    bool closed_ = false;
};

HttpServer::HttpServer()
    : ledger_(kMaxConnectionsPerAddress, kMaxHeldBytesPerAddress),
      workers_(std::make_unique<Workers>(*this, kMaxWorkers)),
      lobby_(std::make_unique<Lobby>(*this)) {
    // Unlike the library's default, no SO_REUSEPORT: a second server on the same port must fail, not
    // take half of the first one's connections.
    set_socket_options([](socket_t sock) { setFlag(sock, SOL_SOCKET, SO_REUSEADDR); });
    // A request its connection has cut off already (a body announced too large, say) is answered
    // without reading its body or running its handler.
    set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
        const int status = cutoffStatus();
        if (status == 0) return HandlerResponse::Unhandled;
        res.status = status;
        return HandlerResponse::Handled;
    });
    set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
        const int status = cutoffStatus();
        res.status = status == 0 ? 100 : status;
        return res.status;
    });
}

HttpServer::~HttpServer() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
}

int HttpServer::cutoffStatus() { return statusOf(ClientConnection::cutoffOnThisThread()); }

int HttpServer::bindTo(const std::string& host, int port) {
    errno = 0;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        error_ = errno == EADDRINUSE ? std::string("the port is already in use") : std::string(std::strerror(errno));
        return -1;
    }
    // The library listens with a queue of 5, which drops connections under a burst of sign-ins.
    if (::listen(svr_sock_, SOMAXCONN) != 0 || fcntl(svr_sock_, F_SETFL, fcntl(svr_sock_, F_GETFL) | O_NONBLOCK) != 0) {
        error_ = std::strerror(errno);
        return -1;
    }
    return bound;
}

void HttpServer::serve() {
    if (!stopping_) lobby_->run(svr_sock_);
    workers_->shutdown();
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
}

void HttpServer::stop() {
    stopping_ = true;
    lobby_->wake();
}

void HttpServer::answer(std::unique_ptr<ClientConnection> connection, Clock::time_point firstByte) {
    ClientConnection& client = *connection;
    for (;;) {
        client.startRequest(firstByte);
        const bool last = client.requests() >= kRequestsPerConnection;
        bool closed = false;
        const bool ok =
            process_request(client, last, closed, [&client](httplib::Request& request) { client.headRead(request); });
        client.finishRequest();
        const Cutoff cutoff = client.cutoff();
        // What follows a request cut off in the middle is not the start of another one.
        if (cutoff != Cutoff::None && cutoff != Cutoff::TimedOut) return client.closeAfterRefusal();
        if (!ok || closed || last || cutoff != Cutoff::None || stopping_) return;
        if (!client.readyForNext()) return lobby_->park(std::move(connection));
        firstByte = Clock::now();
    }
}

}  // namespace tarvesk::server
