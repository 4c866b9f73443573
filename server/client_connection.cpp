/*
 * Feeds the HTTP library from one client socket through a fixed buffer and bounds what each
 * request may cost. While the connection waits, receive() collects bytes and hasHead() tells when
 * there is enough to start. startRequest() opens the head phase, headRead() switches to the body
 * phase and finishRequest() returns the counted bytes. In between, read() enforces deadlines, size
 * caps and the address's share, and a breach makes later reads fail at once. The reason is also
 * kept per thread, so the request must be started, read and answered on the same thread.
 */
#include "server/client_connection.h"

#include "server/address_ledger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tarvesk::server {

void addressOf(const sockaddr_storage& storage, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    } else {
        return;
    }
    ip = text;
}

namespace {

using Clock = ClientConnection::Clock;

// Set on a connection's thread while its request is cut off, for the error answer.
thread_local Cutoff tCutoff = Cutoff::None;

// Limits each wait for room to send, not the answer as a whole.
constexpr std::chrono::seconds kWriteTimeout{5};
// How often a waiting read looks whether the server is stopping.
constexpr std::chrono::milliseconds kStopCheck{100};
// Bytes are counted in the ledger in steps of this size, not one by one.
constexpr size_t kHoldStep = 64 * 1024;
// How long the rest of a refused body is read and dropped.
constexpr std::chrono::seconds kDrainTime{1};

}  // namespace

ClientConnection::ClientConnection(int sock, std::string address, int port, AddressLedger& ledger,
                                   const std::atomic<bool>& stopping)
    : sock_(sock),
      address_(std::move(address)),
      port_(port),
      ledger_(ledger),
      stopping_(stopping) {}

ClientConnection::~ClientConnection() {
    // Returns bytes still held by a request that was never finished. The address stops counting as
    // open only after the socket is closed.
    finishRequest();
    ::shutdown(sock_, SHUT_RDWR);
    ::close(sock_);
    ledger_.close(address_);
}

bool ClientConnection::receive() {
    if (begin_ == end_) begin_ = end_ = 0;
    // Unread bytes move to the front so that a head arriving in pieces can use the whole buffer.
    if (begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Without this, recv() would be asked for zero bytes and return 0, which looks like a client
    // that has closed.
    if (end_ == sizeof buffer_) return true;
    const ssize_t n = ::recv(sock_, buffer_ + end_, sizeof buffer_ - end_, MSG_DONTWAIT);
    if (n > 0) end_ += size_t(n);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

bool ClientConnection::hasHead() const {
    // A head larger than the buffer goes on to be read, within its own limit, by a worker.
    return end_ - begin_ == sizeof buffer_ ||
           std::string_view(buffer_ + begin_, end_ - begin_).find("\r\n\r\n") != std::string_view::npos;
}

// A hang-up counts as ready too; the read that follows then finds the end.
bool ClientConnection::readyForNext() { return hasBytes() || waitFor(POLLIN, Clock::duration::zero()) > 0; }

void ClientConnection::startRequest(Clock::time_point firstByte) {
    phase_ = Phase::Head;
    // Counted from the first byte, so time spent waiting for a worker uses up the head's deadline
    // as well.
    deadline_ = firstByte + kHeadDeadline;
    phaseBytes_ = 0;
    requestBytes_ = 0;
    ++requests_;
    cutoff_ = tCutoff = Cutoff::None;
}

void ClientConnection::headRead(httplib::Request& request) {
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") return cut(Cutoff::UnsupportedEncoding);
    if (request.has_header("Content-Length")) {
        // Too large to parse is too large.
        const unsigned long long length = std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
        // Only an early refusal: a length that is not a number parses as 0, and read() still holds
        // the bytes that really arrive to the same cap.
        if (length > kMaxBodyBytes) return cut(Cutoff::BodyTooLarge);
        // Room for the whole body at once: grown by doubling, a body is copied as it arrives and costs
        // up to twice its bytes. Pages not yet written take no memory.
        request.body.reserve(size_t(length));
    }
    phase_ = Phase::Body;
    // Head bytes do not count towards the body's cap. requestBytes_ runs on, because the ledger
    // counts both.
    phaseBytes_ = 0;
    bodyStart_ = Clock::now();
    deadline_ = bodyStart_ + kBodyGrace;
}

void ClientConnection::finishRequest() {
    ledger_.release(address_, heldBytes_);
    // A second call then releases nothing, which the destructor relies on after an answered
    // request.
    heldBytes_ = 0;
}

Cutoff ClientConnection::cutoffOnThisThread() { return tCutoff; }

void ClientConnection::closeAfterRefusal() {
    ::shutdown(sock_, SHUT_WR);
    // One deadline for the whole loop, so a client that keeps sending cannot prolong it.
    const Clock::time_point until = Clock::now() + kDrainTime;
    while (readable(until) && ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT) > 0) {
    }
}

void ClientConnection::cut(Cutoff reason) { cutoff_ = tCutoff = reason; }

bool ClientConnection::count(size_t bytes) {
    if (requestBytes_ + bytes <= heldBytes_) return true;
    const size_t needed = requestBytes_ + bytes - heldBytes_;
    // Asks the ledger ahead of need: a first read of 500 bytes holds 65536, and later reads up to
    // that total need no further call. If a full step is refused, the exact need is tried, so an
    // address near its limit can still use what is left.
    const size_t step = std::max(needed, kHoldStep);
    if (!ledger_.hold(address_, step)) {
        if (step == needed || !ledger_.hold(address_, needed)) return false;
        heldBytes_ += needed;
        return true;
    }
    heldBytes_ += step;
    return true;
}

bool ClientConnection::is_readable() const { return begin_ != end_ || readable(deadline_); }

bool ClientConnection::is_writable() const { return waitFor(POLLOUT, kWriteTimeout) > 0; }

ssize_t ClientConnection::read(char* out, size_t size) {
    if (cutoff_ != Cutoff::None) return -1;
    while (begin_ == end_) {
        if (!readable(deadline_)) {
            // A stopping server or a failed poll also ends the read, but sets no cutoff, as the
            // client did not run out of time.
            if (!stopping_ && Clock::now() >= deadline_) cut(Cutoff::TimedOut);
            return -1;
        }
        const ssize_t received = fill();
        if (received == 0) return 0;  // the client has sent all it will
        if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
    const size_t limit = phase_ == Phase::Head ? kMaxHeadBytes : kMaxBodyBytes;
    // phaseBytes_ never passes the limit, because n is capped here, so the subtraction cannot
    // wrap.
    const size_t n = std::min({size, end_ - begin_, limit - phaseBytes_});
    // Bytes are waiting but the phase's allowance is used up: a head of exactly 65536 bytes
    // passes, and one byte more is cut.
    if (n == 0) {
        cut(phase_ == Phase::Head ? Cutoff::HeadTooLarge : Cutoff::BodyTooLarge);
        return -1;
    }
    if (!count(n)) {
        cut(Cutoff::AddressBusy);
        return -1;
    }
    std::memcpy(out, buffer_ + begin_, n);
    begin_ += n;
    // Drives both the cap and the body's deadline: after 20480 bytes at 2048 per second, the
    // deadline stands 10 + 10 = 20 seconds after bodyStart_.
    phaseBytes_ += n;
    requestBytes_ += n;
    // Each byte of body buys its sender a little more time.
    if (phase_ == Phase::Body)
        deadline_ = bodyStart_ + kBodyGrace + std::chrono::milliseconds(phaseBytes_ * 1000 / kMinBodyRate);
    return ssize_t(n);
}

ssize_t ClientConnection::write(const char* data, size_t size) {
    for (;;) {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // could end the process. The result may be less than `size`, leaving the rest to the
        // caller.
        const ssize_t n = ::send(sock_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

void ClientConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = address_;
    port = port_;
}

void ClientConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) addressOf(storage, ip, port);
}

bool ClientConnection::readable(Clock::time_point until) const {
    for (;;) {
        if (stopping_) return false;
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        // Waits in slices of at most kStopCheck, so a stop is noticed within about 100 ms; an
        // empty slice goes round again.
        const int ready = waitFor(POLLIN, std::min<Clock::duration>(left, kStopCheck));
        if (ready != 0) return ready > 0;
    }
}

int ClientConnection::waitFor(short events, Clock::duration timeout) const {
    if (timeout < Clock::duration::zero()) return 0;
    pollfd fd{sock_, events, 0};
    // Rounded up, since 0.4 ms cut down to 0 would make readable() spin until its deadline.
    const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
    for (;;) {
        const int rc = ::poll(&fd, 1, ms);
        // Hang-ups and errors count as ready, so that the next recv() or send() reports them. Zero
        // means the time ran out, a negative result that poll() failed.
        if (rc >= 0 || errno != EINTR) return rc > 0 && (fd.revents & (events | POLLHUP | POLLERR)) ? 1 : rc;
    }
}

ssize_t ClientConnection::fill() {
    for (;;) {
        const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR) {
            // Data lands at the start of the buffer and replaces what was there, so this may be
            // called only when no unread bytes are left, as read() ensures.
            begin_ = 0;
            end_ = n > 0 ? size_t(n) : 0;
            return n;
        }
    }
}

}  // namespace tarvesk::server
