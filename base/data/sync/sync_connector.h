#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace tarvesk {

class HttpClient;
class SyncDatabase;

// What the replication client needs to open its stream: the sync service's address and a token it
// accepts, for the user it belongs to.
struct SyncCredentials {
    QString endpoint;
    QString token;
    QString userId;

    bool operator==(const SyncCredentials&) const = default;
};

// The replication client's bridge to the backend: credentials when it connects, and the upload of
// queued local changes whenever the queue holds some.
class SyncConnector {
public:
    virtual ~SyncConnector() = default;

    // Nothing when no credentials can be had (no session): the client then stays disconnected.
    virtual QCoro::Task<std::optional<SyncCredentials>> fetchCredentials() = 0;
    // Uploads the next queued transaction and completes it; a failure leaves it queued for a retry.
    virtual QCoro::Task<void> uploadData(SyncDatabase& database) = 0;
    // The session's HTTP client, which the connection's own requests (the stream, write checkpoints)
    // go through as well.
    virtual HttpClient& http() = 0;
};

}  // namespace tarvesk
