#pragma once

#include "server/address_ledger.h"
#include "server/client_connection.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace tarvesk::server {

// The HTTP library's request handling behind our own accept loop, with the connection handling a
// server facing a hostile network needs:
//   - connections wait in a lobby, one thread polling them all, until a request's head has arrived:
//     idle and dripping clients hold no worker; a connection that sends nothing is closed kIdleLimit
//     after it was accepted or last answered, a head that takes longer than its deadline is answered 408;
//   - each request with its head gets a worker thread, up to kMaxWorkers (more wait their turn, their
//     deadlines running), so slow uploads and long-lived sync streams never hold up another request;
//   - one address may hold kMaxConnectionsPerAddress connections and kMaxHeldBytesPerAddress bytes of
//     requests being read; when an address, or the server, is full, its oldest idle connection makes
//     room, and with none idle the new connection is closed;
//   - bodies are bounded as ClientConnection says, whether or not they give their length;
//   - replies go out at once (TCP_NODELAY), the listen queue is the system's usual length, and a port
//     another process listens on is an error rather than shared with it.
class HttpServer : public httplib::Server {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kMaxWorkers = 512;
    static constexpr size_t kMaxConnectionsPerAddress = 256;
    static constexpr size_t kMaxHeldBytesPerAddress = 4 * ClientConnection::kMaxBodyBytes;
    static constexpr size_t kMaxOpenConnections = 4096;
    static constexpr std::chrono::seconds kIdleLimit{5};
    static constexpr size_t kRequestsPerConnection = 1000;

    HttpServer();
    ~HttpServer() override;

    // Binds the address and port (0: a free one) and returns the port; -1 on failure, with error() saying why.
    int bindTo(const std::string& host, int port);
    const std::string& error() const { return error_; }

    // Accepts and answers connections until stop() is called, also when stop() came first.
    void serve();
    void stop();

    // The HTTP status answering the request on this thread that was cut off; 0 when it was not.
    static int cutoffStatus();

private:
    class Lobby;
    class Workers;

    // A worker's part: answers the connection's requests while they come at once, then hands it back.
    void answer(std::unique_ptr<ClientConnection> connection, Clock::time_point firstByte);

    std::string error_;
    std::atomic<bool> stopping_ = false;
    AddressLedger ledger_;
    std::unique_ptr<Workers> workers_;
    std::unique_ptr<Lobby> lobby_;
};

}  // namespace tarvesk::server
