/*
 * Talks to one backend over HTTP and holds the session that its calls use. Table, procedure and
 * function calls go through restCall, storage calls straight to sessionCall; both end in send,
 * which attaches the keys and uses the shared HTTP client. A single-shot timer renews the session
 * ahead of its end, and sessionCall renews it late if need be. After initialize has restored a
 * stored session, changes run through setSession and dropSession, which update memory, timer,
 * store and listeners. Members can change across a co_await, so several methods check the client
 * or session again afterwards.
 */
#include "base/data/services/backend_client.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

#include <exception>
#include <memory>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

// After a renewal that found no answer, the next try waits this long.
constexpr int kRefreshRetryMs = 30000;

// An empty body, as a 204 answer has, gives a null value instead of an error; select then rejects
// it because null is not a list.
QJsonValue parseJson(const QByteArray& body) {
    if (body.trimmed().isEmpty()) return QJsonValue();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // A bare scalar is valid JSON too; QJsonDocument holds only arrays and objects.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
        // The size check stops two values from passing as one: 5 becomes [5] and returns 5, while
        // 1,2 becomes [1,2] and is refused.
        if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
            throw FormatError(u"The backend's answer is not JSON."_s);
        return wrapped.array().first();
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// A refusal of the sign-in service: {"code": status, "error_code", "msg"} (older shapes: "error",
// "error_description").
AuthError authRefusal(int status, const QByteArray& body) {
    // A body that is not a JSON object yields an empty object here, so every lookup is empty and
    // the message falls back to the HTTP status. The code may then stay empty.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QString code = object.value(u"error_code"_s).toString();
    if (code.isEmpty()) code = object.value(u"error"_s).toString();
    QString message = object.value(u"msg"_s).toString();
    if (message.isEmpty()) message = object.value(u"message"_s).toString();
    if (message.isEmpty()) message = object.value(u"error_description"_s).toString();
    if (message.isEmpty())
        message = u"The sign-in service refused the request (HTTP "_s + QString::number(status) + u")."_s;
    return AuthError(message, code, QString::number(status));
}

// A refusal of the REST interface or a function: {"code", "message"}; without a code, the HTTP status.
BackendRefusal restRefusal(int status, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue codeValue = object.value(u"code"_s);
    // A numeric code is turned into text, so 404 becomes "404"; a code that is missing or of
    // another type is replaced by the HTTP status.
    QString code = codeValue.isString()   ? codeValue.toString()
                   : codeValue.isDouble() ? QString::number(codeValue.toInteger())
                                          : QString();
    if (code.isEmpty()) code = QString::number(status);
    QString message = object.value(u"message"_s).toString();
    if (message.isEmpty()) message = object.value(u"msg"_s).toString();
    if (message.isEmpty()) message = u"The backend refused the request (HTTP "_s + QString::number(status) + u")."_s;
    return BackendRefusal(code, message, status, body);
}

// The storage service names its refusal by "statusCode", as text.
BackendRefusal storageRefusal(int status, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // toString gives an empty string for a number, so only a textual statusCode overrides the HTTP
    // status. With status 400 and statusCode "409" the refusal has code 409 and status 400.
    QString code = object.value(u"statusCode"_s).toString();
    if (code.isEmpty()) code = QString::number(status);
    QString message = object.value(u"message"_s).toString();
    if (message.isEmpty()) message = u"The storage refused the request (HTTP "_s + QString::number(status) + u")."_s;
    return BackendRefusal(code, message, status, body);
}

}  // namespace

BackendClient::BackendClient(QUrl url, QString anonKey, SessionStorage& storage, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      anonKey_(std::move(anonKey)),
      storage_(storage),
      http_(std::make_shared<HttpClient>()) {
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { autoRefresh(); });
}

BackendClient::~BackendClient() = default;

std::optional<QString> BackendClient::currentUserId() const {
    if (!session_) return std::nullopt;
    return session_->userId;
}

QString BackendClient::restUrl() const { return endpoint(u"/rest/v1"_s).toString(); }

// Appends to the configured address's own path instead of replacing it: /base/ and /rest/v1 give
// /base/rest/v1. The path passed in must begin with a slash, since the base's trailing one is
// removed.
QUrl BackendClient::endpoint(const QString& path) const {
    QUrl url = url_;
    QString base = url.path();
    if (base.endsWith(u'/')) base.chop(1);
    url.setPath(base + path);
    return url;
}

QCoro::Task<BackendClient::Answer> BackendClient::send(Service service, QByteArray verb, QUrl url, QByteArray body,
                                                       bool withSession, QByteArray contentType) {
    HttpRequest request(std::move(verb), std::move(url),
                        service == Service::Auth ? u"sign-in service"_s : u"backend"_s);
    request.timeout(timeoutMs_);
    if (contentType.isEmpty()) {
        request.json(std::move(body));
    } else {
        request.binary(std::move(body), std::move(contentType));
    }
    request.backendKeys(anonKey_, withSession && session_ ? session_->accessToken : QString());

    // The client can be destroyed while the request is in flight. This pointer reveals that
    // afterwards, and the local shared pointer keeps the HTTP client alive until the answer is in.
    QPointer<BackendClient> self(this);
    const std::shared_ptr<HttpClient> http = http_;
    HttpAnswer answer;
    try {
        answer = co_await http->send(std::move(request));
    } catch (const AppError& failure) {
        // No answer from the sign-in service may be retried; the sign-in screen says so.
        if (service == Service::Auth) throw AuthTransportError(failure.message());
        throw;
    }
    // Callers touch members after this returns, so a destroyed client must end in an exception. A
    // refusal by HTTP status is still returned as an answer, for the caller to judge.
    if (!self) throw StateError(u"The backend client was closed."_s);
    co_return Answer{answer.status, std::move(answer.body)};
}

QCoro::Task<void> BackendClient::initialize() {
    const std::optional<QString> stored = co_await storage_.accessToken();
    std::optional<BackendSession> session;
    if (stored) session = BackendSession::fromStoredText(*stored);
    // Text that cannot be read back as a session is deleted, so the next start does not meet it
    // again. An expired session is kept, and scheduleRefresh has it renewed about a second later.
    if (stored && !session) co_await storage_.removePersistedSession();
    session_ = session;
    if (session_) scheduleRefresh();
    // Sent even without a session, so listeners learn that the restore is over and nobody is
    // signed in.
    emit authStateChanged(AuthEvent{AuthEvent::Kind::InitialSession, session_});
}

QCoro::Task<void> BackendClient::setSession(BackendSession session, AuthEvent::Kind kind) {
    // Memory comes first: calls made while the store is writing already use the new token, and
    // scheduleRefresh reads session_. If persisting throws, no event goes out.
    session_ = session;
    scheduleRefresh();
    co_await storage_.persistSession(session.toStoredText());
    emit authStateChanged(AuthEvent{kind, std::move(session)});
}

QCoro::Task<void> BackendClient::dropSession() {
    // Remembered before the reset, so that SignedOut is announced only when a session really
    // ended. The store is cleared in either case.
    const bool had = session_.has_value();
    session_.reset();
    refreshTimer_.stop();
    co_await storage_.removePersistedSession();
    if (had) emit authStateChanged(AuthEvent{AuthEvent::Kind::SignedOut, std::nullopt});
}

QCoro::Task<BackendSession> BackendClient::signInWithPassword(QString email, QString password) {
    QUrl url = endpoint(u"/auth/v1/token"_s);
    url.setQuery(u"grant_type=password"_s);
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"email"_s, email}, {u"password"_s, password}}).toJson(QJsonDocument::Compact);
    const Answer answer = co_await send(Service::Auth, "POST", url, body, false);
    if (answer.status != 200) throw authRefusal(answer.status, answer.body);
    const std::optional<BackendSession> session =
        BackendSession::fromTokenAnswer(QJsonDocument::fromJson(answer.body).object());
    if (!session) throw AuthError(u"The sign-in service's answer holds no session."_s);
    co_await setSession(*session, AuthEvent::Kind::SignedIn);
    co_return *session;
}

// Lets one renewal run at a time. The first caller does the work through runRefresh; callers that
// arrive meanwhile wait and share its outcome through refreshResult_.
QCoro::Task<std::optional<BackendSession>> BackendClient::refreshSession() {
    QPointer<BackendClient> self(this);
    if (refreshing_) {
        // Refresh tokens are single-use: a second renewal with the same token would end the session.
        while (self && refreshing_) co_await refreshDone_.wait();
        if (!self) throw StateError(u"The backend client was closed."_s);
        // An empty result while a session is still held means that the renewal brought nothing, so
        // the waiter fails instead of reporting a sign-out. With no session left, the empty result
        // is returned.
        if (!refreshResult_ && session_) throw NetworkError(u"The session could not be renewed."_s);
        // A copy: see the README, "Developing" (coroutines under GCC 12).
        const std::optional<BackendSession> result = refreshResult_;
        co_return result;
    }
    // No co_await lies between the test above and this line, so two callers on one thread cannot
    // both start a renewal. Clearing the old result keeps waiters from taking an earlier session
    // for a new one if this renewal fails.
    refreshing_ = true;
    refreshResult_.reset();
    std::optional<BackendSession> result;
    try {
        result = co_await runRefresh();
    } catch (...) {
        // A renewal can outlive the client (a sync connection's, fetched ahead of time).
        if (self) {
            // The flag must fall on failure too, or later callers would keep waiting.
            refreshing_ = false;
            refreshDone_.notify();
        }
        throw;
    }
    if (!self) throw StateError(u"The backend client was closed."_s);
    refreshResult_ = result;
    refreshing_ = false;
    refreshDone_.notify();
    co_return result;
}

QCoro::Task<std::optional<BackendSession>> BackendClient::runRefresh() {
    if (!session_) co_return std::nullopt;
    const QString userId = session_->userId;
    QUrl url = endpoint(u"/auth/v1/token"_s);
    url.setQuery(u"grant_type=refresh_token"_s);
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"refresh_token"_s, session_->refreshToken}}).toJson(QJsonDocument::Compact);
    const Answer answer = co_await send(Service::Auth, "POST", url, body, false);
    // This also catches another user having signed in: the late answer must neither replace nor
    // drop that user's session.
    if (!session_ || session_->userId != userId) co_return std::nullopt;  // signed out meanwhile
    // These statuses say nothing about the refresh token itself, so a 503 or 429 throws and keeps
    // the session, while a 400 reaches the next branch and signs the user out.
    if (answer.status >= 500 || answer.status == 429)
        throw AuthTransportError(u"The sign-in service could not renew the session now (HTTP "_s +
                                 QString::number(answer.status) + u")."_s);
    if (answer.status != 200) {
        co_await dropSession();
        co_return std::nullopt;
    }
    const std::optional<BackendSession> session =
        BackendSession::fromTokenAnswer(QJsonDocument::fromJson(answer.body).object());
    if (!session) throw AuthError(u"The sign-in service's answer holds no session."_s);
    co_await setSession(*session, AuthEvent::Kind::TokenRefreshed);
    co_return session;
}

void BackendClient::scheduleRefresh() {
    if (!session_) return;
    // A minute before the end; for short-lived tokens halfway, so renewals never follow each other at once.
    const qint64 life = session_->expiresAt - QDateTime::currentSecsSinceEpoch();
    // With 3600 s left the wait is max(3540, 1800) = 3540 s; with 90 s left it is max(30, 45) = 45
    // s. An expired token gives a negative number, which the clamp lifts to 1 s. The upper bound
    // of a day keeps the milliseconds, at most 86400000, within an int.
    const qint64 wait = std::max(life - kRefreshAheadSeconds, life / 2);
    refreshTimer_.start(int(std::clamp<qint64>(wait, 1, 24 * 3600) * 1000));
}

// The timer starts this and nobody awaits it, so failures have to end here. After a success
// setSession has armed the timer again; after a refused token there is no session and the timer
// stays off.
QCoro::Task<void> BackendClient::autoRefresh() {
    QPointer<BackendClient> self(this);
    try {
        co_await refreshSession();
    } catch (const std::exception&) {
        // No answer: keep the session and try again later.
        logExpected(lcData, "Renewing the session", std::current_exception());
        if (self && session_) refreshTimer_.start(kRefreshRetryMs);
    }
}

QCoro::Task<void> BackendClient::signOut() {
    // Copied because dropSession clears the member, while the request below needs the access
    // token. Dropping first signs the user out locally even if that request fails.
    const std::optional<BackendSession> session = session_;
    co_await dropSession();
    if (!session) co_return;
    // Best effort: an unreachable service only means the refresh token lives until it expires.
    HttpRequest request("POST", endpoint(u"/auth/v1/logout"_s), u"sign-in service"_s);
    request.timeout(timeoutMs_).json({}).backendKeys(anonKey_, session->accessToken);
    const std::shared_ptr<HttpClient> http = http_;
    try {
        co_await http->send(std::move(request));
    } catch (const std::exception& failure) {
        logSwallowed(lcData, "Ending the session on the sign-in service", failure);
    }
}

QCoro::Task<BackendClient::Answer> BackendClient::sessionCall(QByteArray verb, QUrl url, QByteArray body,
                                                              QByteArray contentType) {
    // The margin in isExpired counts, so a token with 20 s left is renewed before the call. If the
    // service refuses the renewal, the session is gone and the call goes out without its token.
    if (session_ && session_->isExpired()) {
        try {
            co_await refreshSession();
        } catch (const AuthError& failure) {
            // No answer from the sign-in service: the call goes out with the old token and may be refused.
            logSwallowed(lcData, "Renewing the expired session before a call", failure);
        } catch (const TimeoutError& failure) {
            logSwallowed(lcData, "Renewing the expired session before a call", failure);
        }
    }
    co_return co_await send(Service::Rest, verb, url, body, true, contentType);
}

QCoro::Task<QJsonValue> BackendClient::restCall(QByteArray verb, QUrl url, QByteArray body) {
    const Answer answer = co_await sessionCall(verb, url, body);
    if (answer.status < 200 || answer.status >= 300) throw restRefusal(answer.status, answer.body);
    co_return parseJson(answer.body);
}

QCoro::Task<void> BackendClient::uploadObject(QString bucket, QString path, QByteArray bytes, QByteArray contentType) {
    const QUrl url = endpoint(u"/storage/v1/object/"_s + bucket + u'/' + path);
    const Answer answer = co_await sessionCall("POST", url, std::move(bytes), std::move(contentType));
    if (answer.status < 200 || answer.status >= 300) throw storageRefusal(answer.status, answer.body);
}

QCoro::Task<QByteArray> BackendClient::downloadObject(QString bucket, QString path) {
    const QUrl url = endpoint(u"/storage/v1/object/authenticated/"_s + bucket + u'/' + path);
    const QByteArray noBody;
    const Answer answer = co_await sessionCall("GET", url, noBody);
    if (answer.status < 200 || answer.status >= 300) throw storageRefusal(answer.status, answer.body);
    co_return answer.body;
}

QCoro::Task<QJsonValue> BackendClient::rpc(QString name, QJsonObject parameters) {
    co_return co_await restCall("POST", endpoint(u"/rest/v1/rpc/"_s + name),
                                QJsonDocument(parameters).toJson(QJsonDocument::Compact));
}

QCoro::Task<QJsonValue> BackendClient::rpcJson(QString name, QByteArray body) {
    co_return co_await restCall("POST", endpoint(u"/rest/v1/rpc/"_s + name), std::move(body));
}

QCoro::Task<QJsonArray> BackendClient::select(QString table, QList<std::pair<QString, QString>> query) {
    QUrl url = endpoint(u"/rest/v1/"_s + table);
    QUrlQuery items;
    // Repeated names are kept, so two conditions on one column both reach the query.
    for (const auto& [name, value] : query) items.addQueryItem(name, value);
    url.setQuery(items);
    const QJsonValue rows = co_await restCall("GET", url, {});
    if (!rows.isArray()) throw FormatError(u"The backend's table read is not a list of rows."_s);
    co_return rows.toArray();
}

QCoro::Task<QJsonValue> BackendClient::invokeFunction(QString name, std::optional<QJsonObject> body) {
    // Built before the await: see the README, "Developing" (coroutines under GCC 12).
    QByteArray text;
    // Without a body the text stays empty, which differs from an empty object, sent as {}.
    if (body) text = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    co_return co_await restCall("POST", endpoint(u"/functions/v1/"_s + name), std::move(text));
}

}  // namespace tarvesk
