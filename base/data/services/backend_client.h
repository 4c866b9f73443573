#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/utils/wake_signal.h"
#include "base/data/services/backend_session.h"
#include "base/data/services/http_client.h"

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace tarvesk {

// A refusal that came as an HTTP answer of the REST interface or of a function, with its status and
// body, for callers that read a function's own error shape.
class BackendRefusal : public BackendError {
public:
    BackendRefusal(QString code, QString message, int status, QByteArray body)
        : BackendError(std::move(code), std::move(message)),
          status_(status),
          body_(std::move(body)) {}

    int status() const noexcept { return status_; }
    const QByteArray& body() const noexcept { return body_; }

private:
    int status_;
    QByteArray body_;
};

// The one client of the backend: password sign-in, the current session with its refresh and sign-out,
// remote procedures, table reads and edge functions. Every request carries the anonymous key and the
// session's token (the anonymous key when signed out) and has a time-out. Failures come as the typed
// failures: sign-in service refusals as AuthError (code and HTTP status) and AuthTransportError when no
// answer came; other refusals as BackendError (code, or the HTTP status when the answer has none,
// and message); NetworkError and TimeoutError when no answer came. The session is kept in the session
// store and never logged. One client per process; its HTTP client is the one the sync connection and the
// update check use too. Runs on the UI thread.
class BackendClient : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = 30000;
    // An access token is renewed this long before it ends.
    static constexpr qint64 kRefreshAheadSeconds = 60;

    BackendClient(QUrl url, QString anonKey, SessionStorage& storage, QObject* parent = nullptr);
    ~BackendClient() override;

    // Restores the stored session, when there is one, and announces it. Fails when the store fails.
    QCoro::Task<void> initialize();

    const std::optional<BackendSession>& currentSession() const { return session_; }
    std::optional<QString> currentUserId() const;

    // Fails with AuthError, AuthTransportError or TimeoutError.
    QCoro::Task<BackendSession> signInWithPassword(QString email, QString password);
    // Renews the session with its refresh token. Nothing when there is no session, or when the service
    // refused the token: the session is then over and signed out. A missing answer fails, keeping it.
    QCoro::Task<std::optional<BackendSession>> refreshSession();
    // Forgets the session here at once, then ends it on the service when it can be reached.
    QCoro::Task<void> signOut();

    // POST /rest/v1/rpc/<name> with the parameters as its body; the answer's JSON.
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject parameters = {});
    // The same with the body as ready JSON text.
    QCoro::Task<QJsonValue> rpcJson(QString name, QByteArray body);
    // GET /rest/v1/<table> with query items such as ("select", "value"), ("key", "eq.schema_version"),
    // ("limit", "1"); the rows.
    QCoro::Task<QJsonArray> select(QString table, QList<std::pair<QString, QString>> query);
    // POST /functions/v1/<name>, without a body when none is given; the answer's JSON.
    QCoro::Task<QJsonValue> invokeFunction(QString name, std::optional<QJsonObject> body = std::nullopt);

    // POST /storage/v1/object/<bucket>/<path> with the bytes and their media type; a refusal comes as
    // BackendRefusal whose code is the answer's "statusCode" ("409": the object exists).
    QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QByteArray contentType);
    // GET /storage/v1/object/authenticated/<bucket>/<path>: the object's bytes.
    QCoro::Task<QByteArray> downloadObject(QString bucket, QString path);

    const QUrl& url() const { return url_; }
    // The address of the REST interface.
    QString restUrl() const;
    // The HTTP client every request of the session goes through.
    const std::shared_ptr<HttpClient>& http() const { return http_; }
    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    int timeoutMs() const { return timeoutMs_; }

signals:
    void authStateChanged(const tarvesk::AuthEvent& event);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    enum class Service { Auth, Rest };

    // A body with a content type is sent as those bytes; without one as JSON.
    QCoro::Task<Answer> send(Service service, QByteArray verb, QUrl url, QByteArray body, bool withSession,
                             QByteArray contentType = {});
    QCoro::Task<Answer> sessionCall(QByteArray verb, QUrl url, QByteArray body, QByteArray contentType = {});
    QCoro::Task<QJsonValue> restCall(QByteArray verb, QUrl url, QByteArray body);
    QCoro::Task<std::optional<BackendSession>> runRefresh();
    QCoro::Task<void> setSession(BackendSession session, AuthEvent::Kind kind);
    QCoro::Task<void> dropSession();
    void scheduleRefresh();
    QCoro::Task<void> autoRefresh();
    QUrl endpoint(const QString& path) const;

    const QUrl url_;
    const QString anonKey_;
    SessionStorage& storage_;
    std::shared_ptr<HttpClient> http_;
    QTimer refreshTimer_;
    int timeoutMs_ = kDefaultTimeoutMs;
    std::optional<BackendSession> session_;
    bool refreshing_ = false;
    WakeSignal refreshDone_;
    std::optional<BackendSession> refreshResult_;
};

}  // namespace tarvesk
