/*
 * Sends one photo to the reading function and turns a refusal, a network failure or a timeout into
 * a ReceiptReadException that carries a message and a code.
 */
#include "receipts/data/receipt_read.h"

#include "base/core/errors/logging.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk {

ReceiptReadException ReceiptReadApi::fromRefusal(int status, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // An empty or non-text code counts as none. A body that is not a JSON object parses to an
    // empty one and so has no code either.
    const std::optional<QString> code =
        error.isString() && !error.toString().isEmpty() ? std::optional(error.toString()) : std::nullopt;
    // Asked only once no code was found, so a 404 that names its own error keeps that code.
    if (!code && status == 404) {
        const QString notDeployed = QStringLiteral("not_deployed");
        return ReceiptReadException(ReceiptRead::message(notDeployed), notDeployed);
    }
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    // Without a code the status stands in: status 500 with an empty body gives "http_500", while
    // the message is chosen from the missing code.
    return ReceiptReadException(
        ReceiptRead::message(code), code.value_or(QStringLiteral("http_") + QString::number(status)),
        detail.isString() && !detail.toString().isEmpty() ? std::optional(detail.toString()) : std::nullopt);
}

QCoro::Task<void> ReceiptReadApi::read(QString imageId) const {
    const QJsonObject body{{QStringLiteral("image_id"), imageId}};
    try {
        co_await backend_.invokeFunction(QStringLiteral("read-receipt"), body);
    } catch (const BackendRefusal& refusal) {
        throw fromRefusal(refusal.status(), refusal.body());
    } catch (const NetworkError&) {
        const QString offline = QStringLiteral("offline");
        // Must run inside the handler, where std::current_exception still holds the caught error;
        // the exception thrown next takes only the message and code.
        logExpected(lcData, "Asking for a reading", std::current_exception());
        throw ReceiptReadException(ReceiptRead::message(offline), offline);
    } catch (const TimeoutError&) {
        const QString offline = QStringLiteral("offline");
        logExpected(lcData, "Asking for a reading", std::current_exception());
        throw ReceiptReadException(ReceiptRead::message(offline), offline);
    }
}

}  // namespace tarvesk
