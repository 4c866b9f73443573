/*
 * Fetches the release manifest over HTTP and turns it into an UpdateManifest. The constructor
 * settles the base address once, and manifestUrl adds the file name and the time to it for each
 * request. fetchManifest then sends, checks the status, decodes and parses in turn, and the first
 * step that does not succeed ends the check with nullopt.
 */
#include "base/data/services/app_installer.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "tarvesk/build_settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QUrlQuery>

#include <utility>

namespace tarvesk {

namespace {

void logFailure(const QString& failure) {
    qCDebug(lcData).noquote() << QStringLiteral("Update check failed: ") + failure;
}

}  // namespace

AppInstaller::AppInstaller(std::shared_ptr<HttpClient> http, QString updateHost, std::chrono::milliseconds timeout)
    : http_(std::move(http)),
      timeout_(timeout) {
    // Spaces go first, since one after a final slash would hide that slash from the loop. A slash
    // left at the end would be doubled when manifestUrl appends its path.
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
    // The client must outlive its request, even if this installer goes meanwhile.
    const std::shared_ptr<HttpClient> http = http_;
    HttpRequest request("GET", manifestUrl(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("update host"));
    // The header asks caches to check with the host before answering, in addition to the changing
    // "t" in the address.
    request.timeout(static_cast<int>(timeout_.count())).header("Cache-Control", "no-cache");
    HttpAnswer answer;
    try {
        // Members are read only before this wait; what follows uses locals alone, so it does not
        // depend on the installer still existing.
        answer = co_await http->send(std::move(request));
    } catch (const AppError& failure) {
        logFailure(failure.message());
        co_return std::nullopt;
    }
    // An answer other than 200 is no manifest, and no failure of the check.
    if (answer.status != 200) co_return std::nullopt;

    const QByteArray& body = answer.body;
    // Stateless makes a character cut off at the end of the body an error, instead of holding it
    // back for a next chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result becomes a QString, so hasError has an answer only after
    // this line.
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
    // The root of a parsed document may be an object or an array, and either is passed on for
    // fromJson to judge.
    co_return UpdateManifest::fromJson(document.isObject() ? QJsonValue(document.object())
                                                           : QJsonValue(document.array()));
}

}  // namespace tarvesk
