#include "base/data/services/http_client.h"

#include "base/core/errors/app_errors.h"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QMetaObject>
#include <QTimer>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

HttpRequest& HttpRequest::header(QByteArray name, QByteArray value) {
    for (auto& [existing, old] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            old = std::move(value);
            return *this;
        }
    }
    headers.append({std::move(name), std::move(value)});
    return *this;
}

HttpRequest& HttpRequest::json(QByteArray text) {
    body = std::move(text);
    header("Content-Type", "application/json");
    return header("Accept", "application/json");
}

HttpRequest& HttpRequest::binary(QByteArray bytes, QByteArray contentType) {
    body = std::move(bytes);
    return header("Content-Type", std::move(contentType));
}

HttpRequest& HttpRequest::backendKeys(const QString& anonKey, const QString& accessToken) {
    header("apikey", anonKey.toUtf8());
    return header("Authorization", "Bearer " + (accessToken.isEmpty() ? anonKey : accessToken).toUtf8());
}

HttpReply::HttpReply(std::shared_ptr<QNetworkAccessManager> network, QNetworkReply* reply)
    : network_(std::move(network)),
      reply_(reply) {}

HttpReply& HttpReply::operator=(HttpReply&& other) noexcept {
    if (this != &other) {
        reply_ = std::move(other.reply_);
        network_ = std::move(other.network_);
    }
    return *this;
}

HttpReply::~HttpReply() { reply_.reset(); }

int HttpReply::status() const {
    return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void HttpReply::abort() {
    if (!reply_) return;
    reply_->abort();
    reply_.reset();
}

HttpClient::HttpClient(int defaultTimeoutMs)
    : network_(std::make_shared<QNetworkAccessManager>()),
      successes_(std::make_shared<HttpSuccesses>()),
      defaultTimeoutMs_(defaultTimeoutMs) {}

HttpReply HttpClient::start(const HttpRequest& request, int idleTimeoutMs) const {
    QNetworkRequest http(request.url);
    for (const auto& [name, value] : request.headers) http.setRawHeader(name, value);
    // Qt's transfer time-out restarts with every byte: an idle time-out, used only for streams.
    http.setTransferTimeout(idleTimeoutMs);
    QNetworkReply* reply = request.verb == "GET" && request.body.isEmpty()
                               ? network_->get(http)
                               : network_->sendCustomRequest(http, request.verb, request.body);
    return HttpReply(network_, reply);
}

QCoro::Task<HttpAnswer> HttpClient::send(HttpRequest request) const {
    HttpReply reply = start(request, 0);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, raw = reply.get()] {
        timedOut = true;
        raw->abort();
    });
    timer.start(request.timeoutMs.value_or(defaultTimeoutMs_));
    co_await qCoro(reply.get()).waitForFinished();
    timer.stop();

    if (timedOut) throw TimeoutError(u"The "_s + request.service + u" did not answer in time."_s);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(u"The "_s + request.service + u" cannot be reached: "_s + reply->errorString());
    HttpAnswer answer{status.toInt(), reply->readAll()};
    if (answer.ok()) emit successes_->answered();
    co_return answer;
}

HttpReply HttpClient::open(const HttpRequest& request, int idleTimeoutMs, qint64 readBufferBytes) const {
    HttpReply reply = start(request, idleTimeoutMs);
    QNetworkReply* raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    // Set again once the request runs: only a change made then reaches Qt's network thread, which
    // otherwise reads the whole answer from the socket into memory of its own. Qt starts the request
    // from an event posted to the reply; the change posted right behind it reaches that thread before
    // the first byte of the answer can. The change at the headers is for a request Qt starts later.
    const auto bound = [raw, readBufferBytes] { raw->setReadBufferSize(readBufferBytes); };
    QMetaObject::invokeMethod(raw, bound, Qt::QueuedConnection);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, bound);
    return reply;
}

void HttpClient::throwRefusal(const HttpRequest& request, int status) {
    throw BackendError(QString::number(status), u"The "_s + request.service + u" refused the request (HTTP "_s +
                                                    QString::number(status) + u")."_s);
}

}  // namespace tarvesk
