#include "server/sign_in_limiter.h"

namespace tarvesk::server {

void SignInLimiter::forgetOld(QList<qint64>& failures, qint64 nowMs) const {
    while (!failures.isEmpty() && nowMs - failures.first() >= windowMs_) failures.removeFirst();
}

bool SignInLimiter::blocked(const QString& name, qint64 nowMs) {
    const std::lock_guard lock(mutex_);
    auto found = failures_.find(name);
    if (found == failures_.end()) return false;
    forgetOld(*found, nowMs);
    if (found->isEmpty()) {
        failures_.erase(found);
        return false;
    }
    return found->size() >= maxFailures_;
}

void SignInLimiter::recordFailure(const QString& name, qint64 nowMs) {
    const std::lock_guard lock(mutex_);
    // Names tried once and never again would otherwise pile up.
    if (failures_.size() > 10'000) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            forgetOld(*it, nowMs);
            it = it->isEmpty() ? failures_.erase(it) : std::next(it);
        }
    }
    QList<qint64>& failures = failures_[name];
    forgetOld(failures, nowMs);
    failures.append(nowMs);
}

void SignInLimiter::reset(const QString& name) {
    const std::lock_guard lock(mutex_);
    failures_.remove(name);
}

}  // namespace tarvesk::server
