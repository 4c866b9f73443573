#pragma once

#include "base/core/utils/delete_later.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarvesk {

// One request: verb, address, headers and a body sent as it is (JSON text or binary bytes). The
// service names the peer in failure messages: "The <service> did not answer in time."
struct HttpRequest {
    HttpRequest(QByteArray verb, QUrl url, QString service)
        : verb(std::move(verb)),
          url(std::move(url)),
          service(std::move(service)) {}

    QByteArray verb;
    QUrl url;
    QString service;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole exchange, connecting to the last byte; none: the client's default.
    std::optional<int> timeoutMs;

    HttpRequest& timeout(int ms) {
        timeoutMs = ms;
        return *this;
    }
    HttpRequest& header(QByteArray name, QByteArray value);
    // A JSON body (may be empty) and a JSON answer.
    HttpRequest& json(QByteArray text);
    // Binary bytes with their media type, e.g. a photo.
    HttpRequest& binary(QByteArray bytes, QByteArray contentType);
    // The backend's two keys: "apikey" with the anonymous key, and "Authorization: Bearer" with the
    // user's access token, or the anonymous key when there is none.
    HttpRequest& backendKeys(const QString& anonKey, const QString& accessToken = {});
};

// An answer with any HTTP status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    bool ok() const { return status >= 200 && status < 300; }
};

// A reply being read as it arrives (a stream). It keeps the network it came from alive and is deleted
// from the event loop, so it may be dropped from inside its own signals.
class HttpReply {
public:
    HttpReply() = default;
    HttpReply(std::shared_ptr<QNetworkAccessManager> network, QNetworkReply* reply);
    HttpReply(HttpReply&&) noexcept = default;
    HttpReply& operator=(HttpReply&& other) noexcept;
    ~HttpReply();

    QNetworkReply* get() const { return reply_.get(); }
    QNetworkReply* operator->() const { return reply_.get(); }
    explicit operator bool() const { return bool(reply_); }
    // The HTTP status; 0 while none came (or when no answer came).
    int status() const;
    // Stops the exchange and lets the reply go. Its finished signal still fires: a receiver that must not
    // hear of it disconnects first (only its own connections: the reply's others belong to Qt).
    void abort();

private:
    std::shared_ptr<QNetworkAccessManager> network_;  // declared first: outlives the reply
    LaterPtr<QNetworkReply> reply_;
};

// Announces every request answered with success, so that a stream waiting out its back-off after an
// outage reconnects as soon as the backend is seen to be back.
class HttpSuccesses : public QObject {
    Q_OBJECT

signals:
    void answered();
};

// The one HTTP client of the application: every request of the backend client, the sync connection and
// the update check goes through it, over one network manager per session. A request has a total
// time-out (not an idle one: an answer trickling in forever still ends). Any HTTP status is an answer;
// no answer is a failure: TimeoutError when the time ran out, NetworkError otherwise. UI thread only.
class HttpClient {
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit HttpClient(int defaultTimeoutMs = kDefaultTimeoutMs);

    QCoro::Task<HttpAnswer> send(HttpRequest request) const;
    // Starts a request whose answer is read as it arrives. The time-out is the longest silence. At most
    // readBufferBytes of the answer wait unread in this process; beyond them the socket is left unread,
    // so that TCP holds the sender back.
    HttpReply open(const HttpRequest& request, int idleTimeoutMs, qint64 readBufferBytes) const;

    // The failure for a status outside 2xx, as BackendError with the status as its code.
    [[noreturn]] static void throwRefusal(const HttpRequest& request, int status);

    // Fires after each answer with a 2xx status from send().
    HttpSuccesses& successes() const { return *successes_; }

    int defaultTimeoutMs() const { return defaultTimeoutMs_; }
    void setDefaultTimeoutMs(int ms) { defaultTimeoutMs_ = ms; }

private:
    HttpReply start(const HttpRequest& request, int idleTimeoutMs) const;

    std::shared_ptr<QNetworkAccessManager> network_;
    std::shared_ptr<HttpSuccesses> successes_;
    int defaultTimeoutMs_;
};

}  // namespace tarvesk
