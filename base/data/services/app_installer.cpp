#include "base/data/services/app_installer.h"

#include "tarvesk/build_settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QtDebug>
#include <qcoro/qcoronetworkreply.h>

#include <utility>

namespace tarvesk {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

void logFailure(const QString& failure) { qDebug().noquote() << QStringLiteral("Update check failed: ") + failure; }

}  // namespace

AppInstaller::AppInstaller(std::shared_ptr<QNetworkAccessManager> http, QString updateHost,
                           std::chrono::milliseconds timeout)
    : http_(std::move(http)), timeout_(timeout) {
    QString host = updateHost.trimmed();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    base_ = host.contains(QLatin1StringView("://")) ? host : QStringLiteral("https://") + host;
}

QString AppInstaller::defaultUpdateHost() { return QString::fromUtf8(build::kUpdateHost); }

QUrl AppInstaller::manifestUrl(qint64 nowMs) const {
    QUrl url(base_ + QStringLiteral("/latest.json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("t"), QString::number(nowMs));
    url.setQuery(query);
    return url;
}

QCoro::Task<std::optional<UpdateManifest>> AppInstaller::fetchManifest() const {
    // The manager must outlive its reply, even if this installer goes meanwhile.
    const std::shared_ptr<QNetworkAccessManager> http = http_;
    QNetworkRequest request(manifestUrl(QDateTime::currentMSecsSinceEpoch()));
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(static_cast<int>(timeout_.count()));

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(http->get(request));
    auto waiting = qCoro(reply.get());
    co_await waiting.waitForFinished();

    // An answer other than 200 is no manifest, and no failure of the check.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) co_return std::nullopt;
    if (!status.isValid() || reply->error() != QNetworkReply::NoError) {
        logFailure(reply->errorString());
        co_return std::nullopt;
    }

    const QByteArray body = reply->readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) {
        logFailure(QStringLiteral("the manifest is not UTF-8"));
        co_return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        logFailure(error.errorString());
        co_return std::nullopt;
    }
    co_return UpdateManifest::fromJson(document.isObject() ? QJsonValue(document.object())
                                                           : QJsonValue(document.array()));
}

}  // namespace tarvesk
