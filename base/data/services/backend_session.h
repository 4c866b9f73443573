#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarvesk {

// A signed-in session of the backend: who, and the tokens that prove it.
struct BackendSession {
    QString userId;
    QString email;
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;  // the access token's end, seconds since the epoch

    // Seconds before the end at which a session already counts as expired, so that a token handed out
    // is still good when it arrives.
    static constexpr qint64 kExpiryMarginSeconds = 30;

    bool isExpired(qint64 nowSeconds) const { return expiresAt - kExpiryMarginSeconds <= nowSeconds; }
    bool isExpired() const;

    // The sign-in service's token answer; nothing when it lacks a field.
    static std::optional<BackendSession> fromTokenAnswer(const QJsonObject& answer);
    // The stored form and back; nothing for text that is not a stored session.
    QString toStoredText() const;
    static std::optional<BackendSession> fromStoredText(const QString& text);

    bool operator==(const BackendSession&) const = default;
};

// What happened to the session, as the sign-in gate hears it.
struct AuthEvent {
    enum class Kind { InitialSession, SignedIn, SignedOut, TokenRefreshed };
    Kind kind = Kind::InitialSession;
    std::optional<BackendSession> session;
};

// Where the backend client keeps its session between runs. Everything it holds is secret.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<bool> hasAccessToken() = 0;
    // The stored session text, or none.
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<void> persistSession(QString text) = 0;
    virtual QCoro::Task<void> removePersistedSession() = 0;
};

}  // namespace tarvesk
