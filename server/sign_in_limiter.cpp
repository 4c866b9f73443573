/*
 * Counts failed and still running sign-ins in three maps, by account, by address and by the two
 * together, under one mutex. reserve() judges the three tallies, sleeps while the outcome depends
 * on running attempts, then raises the open counts and hands out an Attempt. Its end leads to
 * finish(), which lowers those counts, records a failure and wakes the sleepers.
 */
#include "server/sign_in_limiter.h"

#include <QDateTime>

namespace tarvesk::server {

namespace {

// Names tried once and never again would otherwise pile up.
constexpr qsizetype kPruneAbove = 10'000;

}  // namespace

// The source loses its limiter, so one object alone reports the outcome.
SignInLimiter::Attempt::Attempt(Attempt&& other) noexcept
    : limiter_(std::exchange(other.limiter_, nullptr)),
      account_(std::move(other.account_)),
      address_(std::move(other.address_)) {}

SignInLimiter::Attempt::~Attempt() { end(End::Failure); }

void SignInLimiter::Attempt::succeeded() { end(End::Success); }

void SignInLimiter::Attempt::withdrawn() { end(End::Withdrawn); }

void SignInLimiter::Attempt::end(End how) {
    if (!limiter_) return;
    // The pointer is cleared first, so the destructor running after succeeded() finds null and
    // adds no failure.
    std::exchange(limiter_, nullptr)->finish(*this, how, QDateTime::currentMSecsSinceEpoch());
}

void SignInLimiter::forgetOld(QHash<QString, Tally>& tallies, qint64 nowMs) const {
    for (auto it = tallies.begin(); it != tallies.end();) {
        while (!it->failures.isEmpty() && nowMs - it->failures.first() >= limits_.windowMs) it->failures.removeFirst();
        // total() includes open attempts: erasing a tally in use would make finish() count a fresh
        // zero down to -1.
        it = it->total() == 0 ? tallies.erase(it) : std::next(it);
    }
}

SignInLimiter::Tally& SignInLimiter::tally(QHash<QString, Tally>& tallies, const QString& key, qint64 nowMs) {
    // Pruning comes before the lookup, as it could erase the entry about to be returned.
    if (tallies.size() > kPruneAbove) forgetOld(tallies, nowMs);
    Tally& found = tallies[key];
    while (!found.failures.isEmpty() && nowMs - found.failures.first() >= limits_.windowMs)
        found.failures.removeFirst();
    return found;
}

SignInLimiter::Verdict SignInLimiter::judge(const QString& account, const QString& address, qint64 nowMs) {
    const Tally& byAddress = tally(addresses_, address, nowMs);
    const Tally& byAccount = tally(accounts_, account, nowMs);
    const Tally& byPair = tally(pairs_, pairKey(account, address), nowMs);
    if (byAddress.failures.size() >= limits_.perAddress) return Verdict::Refuse;
    // With perAccount 5 and five failures from elsewhere, a new address passes here; one failure
    // of its own gets it refused.
    if (byAccount.failures.size() >= limits_.perAccount && !byPair.failures.isEmpty()) return Verdict::Refuse;
    // With perAddress 20, 18 failures and 2 open ones make 20: wait, since one success would leave
    // 19.
    if (byAddress.total() >= limits_.perAddress) return Verdict::Wait;
    if (byAccount.total() >= limits_.perAccount && byPair.total() > 0) return Verdict::Wait;
    return Verdict::Go;
}

std::optional<SignInLimiter::Attempt> SignInLimiter::reserve(const QString& account, const QString& address,
                                                             std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Verdict verdict = judge(account, address, QDateTime::currentMSecsSinceEpoch());
        if (verdict == Verdict::Refuse) return std::nullopt;
        if (verdict == Verdict::Go) break;
        // Waiting implies an open attempt, whose end will signal.
        if (ended_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
    ++addresses_[address].open;
    ++accounts_[account].open;
    ++pairs_[pairKey(account, address)].open;
    return Attempt(this, account, address);
}

void SignInLimiter::finish(const Attempt& attempt, Attempt::End how, qint64 nowMs) {
    {
        const std::lock_guard lock(mutex_);
        const QString pair = pairKey(attempt.account_, attempt.address_);
        for (auto [tallies, key] : {std::pair{&addresses_, attempt.address_}, std::pair{&accounts_, attempt.account_},
                                    std::pair{&pairs_, pair}}) {
            Tally& t = (*tallies)[key];
            --t.open;
            if (how == Attempt::End::Failure) t.failures.append(nowMs);
        }
        // The rightful user at this address is through: its own earlier mistakes no longer count against it.
        if (how == Attempt::End::Success) pairs_[pair].failures.clear();
    }
    // Waiters may be held up by different keys, so all of them judge again.
    ended_.notify_all();
}

}  // namespace tarvesk::server
