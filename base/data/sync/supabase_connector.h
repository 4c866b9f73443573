#pragma once

#include "base/core/errors/app_errors.h"
#include "base/data/sync/crud_transaction.h"
#include "base/data/sync/sync_connector.h"
#include "schema/upload_limits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tarvesk {

class BackendClient;

// Uploads stay held back while the server's schema is older than the app needs.
class SchemaBehindException : public AppError {
public:
    static constexpr int kRequiredVersion = 12;

    explicit SchemaBehindException(qint64 version);
    qint64 version() const noexcept { return version_; }

private:
    qint64 version_;
};

// How a refusal of an upload is handled: kept queued for a later try, or parked as a rejection.
enum class Refusal { retry, park };

// One queued change as the backend's `apply_changes` takes it.
struct EncodedChange {
    QString table;
    QString id;
    QString op;
    QJsonObject data;

    // {"table", "id", "op", "data"}, in that order.
    QByteArray toJson() const;
    bool operator==(const EncodedChange&) const = default;
};

// The bridge from the replication client's upload queue to the backend: one queued transaction per
// call to the remote procedure `apply_changes`, or, when it holds more than one call may carry, several
// calls in queue order (every change is idempotent, so calls applied before a failure are replayed as
// no-ops when the transaction is tried again). Refusals that may pass later keep the transaction
// queued; any other refusal moves the changes the backend does not hold to `upload_rejections` (or
// drops them when they only touch device rows), so one bad change never blocks the ones after it.
// Belongs to one user.
class SupabaseConnector : public SyncConnector {
public:
    SupabaseConnector(BackendClient& backend, QString syncEndpoint, QString userId);

    QCoro::Task<std::optional<SyncCredentials>> fetchCredentials() override;
    QCoro::Task<void> uploadData(SyncDatabase& database) override;
    HttpClient& http() override;

    const QString& endpoint() const { return endpoint_; }
    const QString& userId() const { return userId_; }

    static EncodedChange encodeChange(const CrudEntry& entry);
    static Refusal classifyRefusal(const QString& code, const QString& message);
    // How a refused call is handled, in the run of calls this connector makes: as classifyRefusal says,
    // except that a statement timeout (57014) is tried again only until it is the kTimeoutTries-th in a
    // row; then the call is parked with the timeout as its reason, so a call the backend can never finish
    // in time does not hold the queue for ever. A call that goes through starts the count again.
    static constexpr int kTimeoutTries = 3;
    Refusal refusalOfCall(const QString& code, const QString& message);
    // Yes when at least one change is on a table other than `device_status`.
    static bool isReportable(const QList<EncodedChange>& changes);
    // The JSON text of a whole change list.
    static QByteArray changeListJson(const QList<EncodedChange>& changes);
    // The change list (each change's JSON text, in order) cut into runs of consecutive changes for one call
    // each: at most maxChanges changes and maxBytes bytes of request body per call, except that a change
    // larger than maxBytes goes alone, for the backend to refuse.
    static QList<QList<QByteArray>> batches(const QList<QByteArray>& changes, qsizetype maxChanges = kMaxChangesPerCall,
                                            qsizetype maxBytes = kMaxUploadBytesPerCall);
    // The body of one `apply_changes` call: {"changes":[...]}.
    static QByteArray callBody(const QList<QByteArray>& batch);
    // A stored setting value as a schema version: a number's integer part, a decimal integer text, else 0.
    static qint64 versionFromValue(const QString& text);
    // "Upload <refusal>: [<code>] <message> (<tables>)".
    static QString refusalLine(Refusal refusal, const QString& code, const QString& message,
                               const QList<EncodedChange>& changes);

private:
    QCoro::Task<qint64> schemaVersion(SyncDatabase& database);

    BackendClient& backend_;
    const QString endpoint_;
    const QString userId_;
    int timeoutsInARow_ = 0;
};

}  // namespace tarvesk
