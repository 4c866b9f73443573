#pragma once

#include "server/jwt_codec.h"
#include "server/sign_in_limiter.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarvesk::server {

class Store;

// The signed-in user behind a request.
struct Caller {
    QString userId;
    QString sessionId;
    QString email;
    qint64 expiresAt = 0;  // the access token's "exp", seconds since the epoch
};

// Password sign-in and sessions. A session holds a chain of refresh tokens: each is random, stored only
// as its SHA-256, and replaced on use; presenting a replaced one again ends the whole session. Access
// tokens are HS256 tokens naming the user ("sub") and the session ("session_id").
class AuthService {
public:
    AuthService(Store& store, QByteArray jwtSecret, qint64 accessTokenSeconds);

    // The token answer: access_token, token_type, expires_in, expires_at, refresh_token, user.
    // Throws AuthFailure: invalid_credentials (400), user_banned (400), over_request_rate_limit (429).
    QJsonObject signInWithPassword(const QString& email, const QString& password);
    // Throws AuthFailure: refresh_token_not_found, refresh_token_already_used, user_banned (all 400).
    QJsonObject refresh(const QString& refreshToken);
    // Global ends every session of the user, Local the caller's, Others all but the caller's.
    enum class LogoutScope { Global, Local, Others };
    void logout(const Caller& caller, LogoutScope scope);
    QJsonObject user(const Caller& caller);

    enum class TokenProblem { Missing, Invalid, Expired, SessionEnded };
    struct Authentication {
        std::optional<Caller> caller;
        TokenProblem problem = TokenProblem::Missing;
    };
    // Checks an "Authorization" header value ("Bearer <token>"): signature, expiry, a live session and an
    // account that is not banned.
    Authentication authenticate(const QByteArray& authorization);

private:
    QJsonObject issue(const QString& userId, const QString& sessionId, const QString& email, qint64 createdAtMs);

    Store& store_;
    JwtCodec jwt_;
    qint64 accessTokenSeconds_;
    SignInLimiter limiter_;
    QByteArray dummyHash_;  // verified against when no account matches, so both cases take as long
};

}  // namespace tarvesk::server
