/*
 * Sorts the delivery statuses once and answers questions about a status id from that list. A hash
 * from id to sorted position serves the lookups by id, all through find, while the searches for an
 * initial, cancelled or next status walk the list, so sort order decides which match wins.
 */
#include "base/core/trucks/status_book.h"

#include <algorithm>

namespace tarvesk {

StatusBook::StatusBook(QList<DeliveryStatus> statuses)
    : statuses_(std::move(statuses)) {
    std::stable_sort(statuses_.begin(), statuses_.end(),
                     [](const DeliveryStatus& a, const DeliveryStatus& b) { return a.sortOrder < b.sortOrder; });
    // Runs after the sort because it stores positions. A status without an id stays in the list
    // but cannot be looked up, and for a repeated id the later entry replaces the earlier.
    for (qsizetype i = 0; i < statuses_.size(); ++i) {
        if (statuses_[i].id) index_.insert(*statuses_[i].id, i);
    }
}

// The pointer refers into the book's own list, so it must not outlive the book.
const DeliveryStatus* StatusBook::find(const QString& id) const {
    const auto it = index_.constFind(id);
    return it == index_.cend() ? nullptr : &statuses_[*it];
}

std::optional<DeliveryStatus> StatusBook::operator[](const QString& id) const {
    const DeliveryStatus* status = find(id);
    return status ? std::optional(*status) : std::nullopt;
}

QList<DeliveryStatus> StatusBook::active() const {
    QList<DeliveryStatus> result;
    for (const DeliveryStatus& status : statuses_) {
        if (status.active) result.append(status);
    }
    return result;
}

std::optional<DeliveryStatus> StatusBook::initial() const {
    // A full pass of its own, so that a status flagged initial wins even over an ordinary open one
    // sorted before it.
    for (const DeliveryStatus& status : statuses_) {
        if (status.active && status.isInitial) return status;
    }
    for (const DeliveryStatus& status : statuses_) {
        if (status.active && !status.isFinal && !status.isCancelled) return status;
    }
    return std::nullopt;
}

std::optional<DeliveryStatus> StatusBook::cancelled() const {
    for (const DeliveryStatus& status : statuses_) {
        if (status.active && status.isCancelled) return status;
    }
    return std::nullopt;
}

bool StatusBook::isFinal(const QString& id) const {
    const DeliveryStatus* status = find(id);
    return status && status->isFinal;
}

bool StatusBook::isCancelled(const QString& id) const {
    const DeliveryStatus* status = find(id);
    return status && status->isCancelled;
}

bool StatusBook::isOpen(const QString& id) const {
    const DeliveryStatus* status = find(id);
    return !status || (!status->isFinal && !status->isCancelled);
}

std::optional<DeliveryStatus> StatusBook::next(const QString& id) const {
    const DeliveryStatus* status = find(id);
    if (!status) return initial();
    if (status->isFinal || status->isCancelled) return std::nullopt;
    bool found = false;
    // With A, inactive B, C and cancelled D in order, A leads to C: A sets the flag, B is skipped,
    // C is returned. From C, D is skipped and the loop ends with the flag set, giving none. The
    // flag is tested before it is updated, or a status would return itself.
    for (const DeliveryStatus& candidate : statuses_) {
        if (!candidate.active || candidate.isCancelled) continue;
        if (found) return candidate;
        found = candidate.id == status->id;
    }
    // Found last in the chain: nowhere further to go. Not in the chain: the status is inactive.
    return found ? std::nullopt : initial();
}

}  // namespace tarvesk
