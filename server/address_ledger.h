#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarvesk::server {

// What the clients of each address hold on the server: open connections and the bytes of the requests
// being read. One address (one machine, or one attacker) gets a bounded share of both.
class AddressLedger {
public:
    AddressLedger(size_t maxConnections, size_t maxHeldBytes)
        : maxConnections_(maxConnections),
          maxHeldBytes_(maxHeldBytes) {}

    // Counts a new connection; false, counting nothing, when the address already has its most.
    bool open(const std::string& address);
    void close(const std::string& address);
    bool full(const std::string& address) const;
    // Open connections of every address.
    size_t connections() const;

    // Counts bytes of a request being read; false, counting nothing, when the address would hold more
    // than its share.
    bool hold(const std::string& address, size_t bytes);
    void release(const std::string& address, size_t bytes);

private:
    struct Share {
        size_t connections = 0;
        size_t heldBytes = 0;
    };
    void forgetIfEmpty(std::unordered_map<std::string, Share>::iterator share);

    const size_t maxConnections_;
    const size_t maxHeldBytes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Share> shares_;
    size_t connections_ = 0;
};

}  // namespace tarvesk::server
