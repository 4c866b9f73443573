#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace tarvesk::server {

// Refuses sign-ins for a name after repeated failures: `maxFailures` failed attempts within `windowMs`
// block that name until the oldest of them is older than the window. Thread-safe.
class SignInLimiter {
public:
    explicit SignInLimiter(int maxFailures = 5, qint64 windowMs = 60'000)
        : maxFailures_(maxFailures), windowMs_(windowMs) {}

    bool blocked(const QString& name, qint64 nowMs);
    void recordFailure(const QString& name, qint64 nowMs);
    void reset(const QString& name);

private:
    void forgetOld(QList<qint64>& failures, qint64 nowMs) const;

    const int maxFailures_;
    const qint64 windowMs_;
    std::mutex mutex_;
    QHash<QString, QList<qint64>> failures_;
};

}  // namespace tarvesk::server
