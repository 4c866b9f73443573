#pragma once

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tarvesk::server {

class AddressLedger;

// The address and port of a socket address (IPv4 or IPv6); both left as they are for another family.
void addressOf(const sockaddr_storage& storage, std::string& ip, int& port);

// Why a request was cut off before it was read whole.
enum class Cutoff {
    None,
    TimedOut,             // the head took too long, or the body came slower than the least rate
    HeadTooLarge,         // more head than kMaxHeadBytes
    BodyTooLarge,         // more body than kMaxBodyBytes, announced or sent
    AddressBusy,          // the address's connections already hold their share of bytes
    UnsupportedEncoding,  // a compressed body, which would grow past any cap once inflated
};

// One accepted client socket, read through a buffer, as the HTTP library's stream. It bounds what a
// request may cost: the head must arrive within kHeadDeadline of its first byte and hold at most
// kMaxHeadBytes; the body may take kBodyGrace plus one second for every kMinBodyRate bytes it has sent
// (so a slow link gets through and a stalled one does not), and hold at most kMaxBodyBytes; and every
// byte read counts against the address's share of the ledger until the request has been answered.
class ClientConnection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kHeadDeadline{10};
    static constexpr size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::chrono::seconds kBodyGrace{10};
    static constexpr size_t kMinBodyRate = 2048;  // bytes per second
    static constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;

    // Takes ownership of `sock`; the address must already be counted open in the ledger.
    ClientConnection(int sock, std::string address, int port, AddressLedger& ledger,
                     const std::atomic<bool>& stopping);
    ~ClientConnection() override;
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    const std::string& address() const { return address_; }
    int descriptor() const { return sock_; }

    // While waiting for a request: reads what has arrived. False once the client has closed or failed.
    bool receive();
    // Whether bytes of a request have arrived, and whether they hold its whole head.
    bool hasBytes() const { return begin_ != end_; }
    bool hasHead() const;
    // Whether the next request can be read at once: bytes are here already, or arriving.
    bool readyForNext();

    // Around each request: its deadlines start at its first byte.
    void startRequest(Clock::time_point firstByte);
    // Requests started on this connection.
    size_t requests() const { return requests_; }
    // Called once the head is read: refuses a body it announces too large or compressed, makes room
    // for one of the length it announces, and starts the body's deadline.
    void headRead(httplib::Request& request);
    // Gives the request's bytes back to the ledger.
    void finishRequest();
    Cutoff cutoff() const { return cutoff_; }
    // The reason the request on this thread was cut off, for its error answer.
    static Cutoff cutoffOnThisThread();

    // Closes after a refused body: the rest of it is read and dropped for a moment first, so the
    // client reads the answer instead of a reset connection.
    void closeAfterRefusal();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* out, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    enum class Phase { Head, Body };

    void cut(Cutoff reason);
    bool count(size_t bytes);
    // Waits for data until `until`, looking every moment whether the server is stopping.
    bool readable(Clock::time_point until) const;
    int waitFor(short events, Clock::duration timeout) const;
    ssize_t fill();

    const int sock_;
    const std::string address_;
    const int port_;
    AddressLedger& ledger_;
    const std::atomic<bool>& stopping_;

    char buffer_[16 * 1024];
    size_t begin_ = 0;
    size_t end_ = 0;

    Phase phase_ = Phase::Head;
    Clock::time_point deadline_ = Clock::now();
    Clock::time_point bodyStart_;
    size_t phaseBytes_ = 0;  // read in the current phase
    size_t requestBytes_ = 0;
    size_t heldBytes_ = 0;  // counted in the ledger, in steps ahead of requestBytes_
    size_t requests_ = 0;
    Cutoff cutoff_ = Cutoff::None;
};

}  // namespace tarvesk::server
