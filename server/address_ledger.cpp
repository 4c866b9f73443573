/*
 * Counts open connections and held request bytes per address under one mutex, refusing what would
 * pass the address's limit. Each successful open or hold is to be matched by a close or a release
 * of the same bytes. An address's entry is dropped once both counts return to zero.
 */
#include "server/address_ledger.h"

#include <algorithm>

namespace tarvesk::server {

bool AddressLedger::open(const std::string& address) {
    const std::lock_guard lock(mutex_);
    Share& share = shares_[address];
    if (share.connections >= maxConnections_) return false;
    ++share.connections;
    ++connections_;
    return true;
}

void AddressLedger::close(const std::string& address) {
    const std::lock_guard lock(mutex_);
    const auto share = shares_.find(address);
    if (share == shares_.end() || share->second.connections == 0) return;
    --share->second.connections;
    --connections_;
    forgetIfEmpty(share);
}

bool AddressLedger::full(const std::string& address) const {
    const std::lock_guard lock(mutex_);
    const auto share = shares_.find(address);
    return share != shares_.end() && share->second.connections >= maxConnections_;
}

size_t AddressLedger::connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

bool AddressLedger::hold(const std::string& address, size_t bytes) {
    const std::lock_guard lock(mutex_);
    Share& share = shares_[address];
    // heldBytes never exceeds the limit, so this subtraction cannot wrap, whereas adding bytes
    // first could overflow. With a limit of 100 and 70 held, 30 passes and 31 is refused.
    if (bytes > maxHeldBytes_ - share.heldBytes) return false;
    share.heldBytes += bytes;
    return true;
}

void AddressLedger::release(const std::string& address, size_t bytes) {
    const std::lock_guard lock(mutex_);
    const auto share = shares_.find(address);
    if (share == shares_.end()) return;
    // Capped at what is held, since an unsigned count would wrap to a huge value.
    share->second.heldBytes -= std::min(bytes, share->second.heldBytes);
    forgetIfEmpty(share);
}

// The caller must hold mutex_ and must not use the iterator afterwards.
void AddressLedger::forgetIfEmpty(std::unordered_map<std::string, Share>::iterator share) {
    if (share->second.connections == 0 && share->second.heldBytes == 0) shares_.erase(share);
}

}  // namespace tarvesk::server
