#pragma once

#include "server/jwt_codec.h"
#include "server/password_checks.h"
#include "server/sign_in_limiter.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvesk::server {

class Store;

// The signed-in user behind a request.
struct Caller {
    QString userId;
    QString sessionId;
    QString email;
    qint64 expiresAt = 0;    // the access token's "exp", seconds since the epoch
    bool suspended = false;  // the account is banned; only with Suspended::Accepted
};

// Password sign-in and sessions. A session holds a chain of refresh tokens: each is random, stored only
// as its SHA-256, and replaced on use; presenting a replaced one again ends the whole session. Access
// tokens are HS256 tokens naming the user ("sub") and the session ("session_id").
class AuthService {
public:
    // A sign-in waits at most this long in all for its turn at the password checks before it is answered
    // as over the rate limit.
    static constexpr std::chrono::seconds kPasswordCheckWait{20};

    AuthService(Store& store, QByteArray jwtSecret, qint64 accessTokenSeconds);

    // The token answer: access_token, token_type, expires_in, expires_at, refresh_token, user.
    // Throws AuthFailure: invalid_credentials (400), user_banned (400), over_request_rate_limit (429).
    // `address` is the client's network address, which the guessing limits count by as well.
    QJsonObject signInWithPassword(const QString& email, const QString& password, const QString& address);
    // A token used a moment ago whose successor is still unused answers that same successor (a retry
    // after a lost answer); used any other way again, it ends the session.
    // Throws AuthFailure: refresh_token_not_found, refresh_token_already_used, user_banned (all 400).
    QJsonObject refresh(const QString& refreshToken);
    // Global ends every session of the user, Local the caller's, Others all but the caller's.
    enum class LogoutScope { Global, Local, Others };
    void logout(const Caller& caller, LogoutScope scope);
    QJsonObject user(const Caller& caller);
    // The one limit on password hashing and checking, which account changes take their turns at too.
    PasswordChecks& passwordChecks() { return passwordChecks_; }

    enum class TokenProblem { Missing, Invalid, Expired, SessionEnded };
    struct Authentication {
        std::optional<Caller> caller;
        TokenProblem problem = TokenProblem::Missing;
    };
    // Whether a banned account's still-valid token passes: only where its device must learn that it lost
    // access (the access set), so that it wipes its data.
    enum class Suspended { Refused, Accepted };
    // Checks an "Authorization" header value ("Bearer <token>"): signature, expiry, a live session and an
    // account that is not banned (or, with Accepted, is).
    Authentication authenticate(const QByteArray& authorization, Suspended suspended = Suspended::Refused);

private:
    struct Account {
        QString userId;
        QString email;
        qint64 createdAtMs = 0;
    };
    QJsonObject issue(const Account& account, const QString& sessionId, const QByteArray& refreshToken);
    // The refresh token that replaces this one: derived from it with a key of the server's, so a retry
    // gets the same one although only its hash is stored.
    QByteArray successorOf(const QByteArray& refreshToken) const;

    Store& store_;
    const QByteArray successorKey_;
    JwtCodec jwt_;
    qint64 accessTokenSeconds_;
    SignInLimiter limiter_;
    PasswordChecks passwordChecks_;
    QByteArray dummyHash_;  // verified against when no account matches, so both cases take as long
};

}  // namespace tarvesk::server
