/*
 * Converts a session between its struct and two JSON sources, the sign-in service's token answer
 * and the stored text. Both are read by fromObject, and toStoredText writes the same field names,
 * so a stored session reads back through the same checks.
 */
#include "base/data/services/backend_session.h"

#include <QDateTime>
#include <QJsonDocument>

namespace tarvesk {

namespace {

const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kExpiresAt = QStringLiteral("expires_at");
const QString kExpiresIn = QStringLiteral("expires_in");
const QString kUser = QStringLiteral("user");
const QString kId = QStringLiteral("id");
const QString kEmail = QStringLiteral("email");

std::optional<BackendSession> fromObject(const QJsonObject& object) {
    BackendSession session;
    const QJsonObject user = object.value(kUser).toObject();
    session.userId = user.value(kId).toString();
    session.email = user.value(kEmail).toString();
    session.accessToken = object.value(kAccessToken).toString();
    session.refreshToken = object.value(kRefreshToken).toString();
    session.expiresAt = object.value(kExpiresAt).toInteger();
    // A missing expires_at reads as 0, and the lifetime is then counted from now: 3600 received at
    // second 1700000000 gives 1700003600. The stored text holds only this absolute time, because a
    // lifetime would lose its starting point.
    if (session.expiresAt == 0 && object.value(kExpiresIn).isDouble())
        session.expiresAt = QDateTime::currentSecsSinceEpoch() + object.value(kExpiresIn).toInteger();
    // The user id, both tokens and a positive end are required, since renewal and expiry checks
    // depend on them. An empty email is accepted.
    if (session.userId.isEmpty() || session.accessToken.isEmpty() || session.refreshToken.isEmpty() ||
        session.expiresAt <= 0)
        return std::nullopt;
    return session;
}

}  // namespace

bool BackendSession::isExpired() const { return isExpired(QDateTime::currentSecsSinceEpoch()); }

std::optional<BackendSession> BackendSession::fromTokenAnswer(const QJsonObject& answer) { return fromObject(answer); }

QString BackendSession::toStoredText() const {
    const QJsonObject object{{kAccessToken, accessToken},
                             {kRefreshToken, refreshToken},
                             {kExpiresAt, expiresAt},
                             {QStringLiteral("token_type"), QStringLiteral("bearer")},
                             {kUser, QJsonObject{{kId, userId}, {kEmail, email}}}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<BackendSession> BackendSession::fromStoredText(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return std::nullopt;
    return fromObject(document.object());
}

}  // namespace tarvesk
