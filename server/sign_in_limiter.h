#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tarvesk::server {

// Holds back password guessing. An attempt is reserved before the slow check, atomically, and open
// attempts count as possible failures, so concurrent guesses cannot slip past the limits:
//   - an address with `perAddress` failures within the window is refused (guessing across many names);
//   - an account with `perAccount` failures is refused to an address that failed on it, but not to an
//     address that has not, so a stranger cannot lock the rightful user out.
// An attempt that would reach a limit only if the open ones failed waits for them. Failures count for
// `windowMs`. Thread-safe.
class SignInLimiter {
public:
    struct Limits {
        int perAccount = 5;
        int perAddress = 20;
        qint64 windowMs = 60'000;
    };

    // One reserved attempt: a failure unless succeeded() or withdrawn() is called before it goes.
    class Attempt {
    public:
        Attempt(Attempt&& other) noexcept;
        Attempt& operator=(Attempt&&) = delete;
        ~Attempt();
        void succeeded();
        // The check never ran (the server was too busy): it counts neither way.
        void withdrawn();

    private:
        friend class SignInLimiter;
        Attempt(SignInLimiter* limiter, QString account, QString address)
            : limiter_(limiter),
              account_(std::move(account)),
              address_(std::move(address)) {}
        enum class End { Failure, Success, Withdrawn };
        void end(End how);

        SignInLimiter* limiter_;
        QString account_;
        QString address_;
    };

    SignInLimiter()
        : SignInLimiter(Limits{}) {}
    explicit SignInLimiter(Limits limits)
        : limits_(limits) {}

    // Nothing when the attempt is refused, also when it has waited until `deadline`.
    std::optional<Attempt> reserve(const QString& account, const QString& address,
                                   std::chrono::steady_clock::time_point deadline);

private:
    struct Tally {
        QList<qint64> failures;
        int open = 0;
        int total() const { return int(failures.size()) + open; }
    };
    enum class Verdict { Go, Wait, Refuse };
    Verdict judge(const QString& account, const QString& address, qint64 nowMs);
    Tally& tally(QHash<QString, Tally>& tallies, const QString& key, qint64 nowMs);
    void finish(const Attempt& attempt, Attempt::End how, qint64 nowMs);
    void forgetOld(QHash<QString, Tally>& tallies, qint64 nowMs) const;

    static QString pairKey(const QString& account, const QString& address) { return account + u'\x1f' + address; }

    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable ended_;
    QHash<QString, Tally> accounts_;
    QHash<QString, Tally> addresses_;
    QHash<QString, Tally> pairs_;  // account and address
};

}  // namespace tarvesk::server
