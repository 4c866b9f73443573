/*
 * Signs users in by password, keeps their sessions going and decides whether a request's access
 * token counts. Sign-in passes the limiter and the hash check, then stores a session with its
 * first refresh token; a refresh swaps a stored token for its successor; both end in the same
 * signed answer. The store decides what is still valid: ending a session only sets revoked_at, and
 * authentication looks that up after verifying the signature, so an unexpired access token stops
 * working at the next request.
 */
#include "server/auth_service.h"

#include "server/api_error.h"
#include "server/password_hasher.h"
#include "server/store.h"
#include "server/user_accounts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// A device that lost the answer to its refresh retries within seconds.
constexpr qint64 kRefreshRetryWindowMs = 10'000;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

AuthFailure invalidCredentials() { return AuthFailure(400, u"invalid_credentials"_s, u"Invalid login credentials"_s); }
AuthFailure banned() { return AuthFailure(400, u"user_banned"_s, u"User is banned"_s); }
AuthFailure tokenNotFound() {
    return AuthFailure(400, u"refresh_token_not_found"_s, u"Invalid Refresh Token: Refresh Token Not Found"_s);
}

QString isoTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// Only the id, the email and the creation time vary; the other fields are the same for every
// account.
QJsonObject userJson(const QString& id, const QString& email, qint64 createdAtMs) {
    return {{u"id"_s, id},
            {u"aud"_s, u"authenticated"_s},
            {u"role"_s, u"authenticated"_s},
            {u"email"_s, email},
            {u"created_at"_s, isoTime(createdAtMs)},
            {u"app_metadata"_s, QJsonObject{{u"provider"_s, u"email"_s}, {u"providers"_s, QJsonArray{u"email"_s}}}},
            {u"user_metadata"_s, QJsonObject{}}};
}

}  // namespace

// The members are initialized in the order the class declares them, so successorKey_ reads
// jwtSecret before jwt_ moves it away. Declaring jwt_ first would derive the key from a moved-from
// secret. The successor key hangs on the secret: with another one, a retry no longer arrives at
// the successor already stored.
AuthService::AuthService(Store& store, QByteArray jwtSecret, qint64 accessTokenSeconds)
    : store_(store),
      successorKey_(sha256Hex("refresh-successor-key\x1f" + jwtSecret)),
      jwt_(std::move(jwtSecret)),
      accessTokenSeconds_(accessTokenSeconds),
      dummyHash_(PasswordHasher::unmatchable()) {}

// The same token and key give the same successor every time, which lets a retry be answered
// although the plain successor is not kept. Without the key, a token does not reveal the one that
// follows it.
QByteArray AuthService::successorOf(const QByteArray& refreshToken) const {
    return hmacSha256(successorKey_, "refresh-successor\x1f" + refreshToken)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Writes nothing to the store: the session and the hash of `refreshToken` must be committed before
// the call, or the client gets tokens that nothing backs.
QJsonObject AuthService::issue(const Account& account, const QString& sessionId, const QByteArray& refreshToken) {
    // The token's times are whole seconds while the store keeps milliseconds: at 1700000000900 ms,
    // iat is 1700000000, and a lifetime of 3600 makes exp 1700003600.
    const qint64 issuedAt = nowMs() / 1000;
    const qint64 expiresAt = issuedAt + accessTokenSeconds_;
    const QByteArray accessToken = jwt_.sign({{u"sub"_s, account.userId},
                                              {u"aud"_s, u"authenticated"_s},
                                              {u"role"_s, u"authenticated"_s},
                                              {u"email"_s, account.email},
                                              {u"session_id"_s, sessionId},
                                              {u"iat"_s, issuedAt},
                                              {u"exp"_s, expiresAt}});
    return {{u"access_token"_s, QString::fromLatin1(accessToken)},
            {u"token_type"_s, u"bearer"_s},
            {u"expires_in"_s, accessTokenSeconds_},
            {u"expires_at"_s, expiresAt},
            {u"refresh_token"_s, QString::fromLatin1(refreshToken)},
            {u"user"_s, userJson(account.userId, account.email, account.createdAtMs)}};
}

QJsonObject AuthService::signInWithPassword(const QString& email, const QString& password, const QString& address) {
    const QString name = UserAccounts::normalizedEmail(email);
    // One deadline covers both waits, for the limiter and for a turn at hashing: 15 seconds spent
    // in the first leave 5 for the second.
    const auto deadline = std::chrono::steady_clock::now() + kPasswordCheckWait;
    std::optional<SignInLimiter::Attempt> attempt = limiter_.reserve(name, address, deadline);
    if (!attempt) throw AuthFailure(429, u"over_request_rate_limit"_s, u"Request rate limit reached"_s);
    const auto account = store_.read([&](SqlDatabase& db) {
        return db.queryOne(u"SELECT id, password_hash, banned, created_at FROM auth_users WHERE email = ?"_s, {name});
    });
    // An unknown email goes through the same check as a known one, so `matches` alone does not
    // mean that there is an account; the test below asks for both.
    const QByteArray hash = account ? account->value(1).toString().toLatin1() : dummyHash_;
    bool matches = false;
    // `matches` counts only when this returns true. False means that the check got no turn before
    // the deadline.
    if (!passwordChecks_.run(deadline, [&] { matches = PasswordHasher::verify(hash, password); })) {
        // The password was never judged, so the attempt is handed back instead of standing as a
        // failure.
        attempt->withdrawn();
        throw AuthFailure(429, u"over_request_rate_limit"_s, u"Request rate limit reached"_s);
    }
    if (!matches || !account) throw invalidCredentials();  // the attempt counts as a failure
    attempt->succeeded();
    // Looked at only after the password has matched: a caller without it gets invalid_credentials
    // and does not learn that the account exists or is banned.
    if (account->value(2).toLongLong() != 0) throw banned();
    const Account who{account->value(0).toString(), name, account->value(3).toLongLong()};
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray refreshToken = randomToken(32);
    // Session and first token are written in one transaction, so no session is left without a
    // token that can continue it.
    store_.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        db.run(u"INSERT INTO auth_sessions (id, user_id, created_at) VALUES (?, ?, ?)"_s,
               {sessionId, who.userId, nowMs()});
        db.run(u"INSERT INTO auth_refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)"_s,
               {QString::fromLatin1(sha256Hex(refreshToken)), sessionId, nowMs()});
        transaction.commit();
        return 0;
    });
    return issue(who, sessionId, refreshToken);
}

// Settles the outcome inside the transaction and throws only after it. An exception thrown inside
// would skip the commit, and with it the revocation that a reused token must leave behind.
QJsonObject AuthService::refresh(const QString& refreshToken) {
    enum class Outcome { NotFound, Rotated, Retried, Reused, Banned };
    struct Found {
        Outcome outcome = Outcome::NotFound;
        Account account;
        QString sessionId;
    };
    const QByteArray token = refreshToken.toUtf8();
    // Derived before the token is known to exist, because the query below also asks about the
    // successor's row.
    const QByteArray successor = successorOf(token);
    const QString tokenHash = QString::fromLatin1(sha256Hex(token));
    const QString successorHash = QString::fromLatin1(sha256Hex(successor));
    // Look-up and rotation happen under one lock, so a token is never rotated twice.
    const Found found = store_.locked([&](SqlDatabase& db) -> Found {
        SqlTransaction transaction(db);
        // Column 7 has three states: 1 for a successor not used yet, 0 for a used one, and null
        // when there is none, which reads as 0. The numbered placeholders tie each hash to its
        // place, since ?2 comes first in the text.
        const auto row = db.queryOne(
            u"SELECT t.session_id, s.user_id, u.email, u.created_at, t.used_at, s.revoked_at, u.banned,"
            " (SELECT used_at IS NULL FROM auth_refresh_tokens WHERE token_hash = ?2)"
            " FROM auth_refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id"
            " JOIN auth_users u ON u.id = s.user_id WHERE t.token_hash = ?1"_s,
            {tokenHash, successorHash});
        // A revoked session is answered like an unknown token. After a reuse has ended a session,
        // every token of its chain therefore gets refresh_token_not_found.
        if (!row || !row->value(5).isNull()) return {};
        Found f{Outcome::Rotated,
                {row->value(1).toString(), row->value(2).toString(), row->value(3).toLongLong()},
                row->value(0).toString()};
        // Take a token used at time 0 whose successor is unused: coming back at 10000 ms it is a
        // retry, at 10001 ms a reuse. If the successor has been used as well, coming back at 3000
        // ms is already a reuse.
        const bool used = !row->value(4).isNull();
        // Tested before anything is written, so a ban neither uses up the token nor ends the
        // session; once it is lifted, an unused token still works.
        if (row->value(6).toLongLong() != 0) {
            f.outcome = Outcome::Banned;
        } else if (!used) {
            // Marking the old token and storing its successor belong to one transaction. Half of
            // it would leave either a chain without a usable token or two usable ones.
            db.run(u"UPDATE auth_refresh_tokens SET used_at = ? WHERE token_hash = ?"_s, {nowMs(), tokenHash});
            db.run(u"INSERT INTO auth_refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)"_s,
                   {successorHash, f.sessionId, nowMs()});
        } else if (nowMs() - row->value(4).toLongLong() <= kRefreshRetryWindowMs && row->value(7).toLongLong() == 1) {
            // The answer to the first use was lost and the device asks again: the same successor, as long
            // as nobody has used it yet.
            f.outcome = Outcome::Retried;
        } else {
            // A replaced token came back: whoever holds the chain is not alone, so the session ends.
            db.run(u"UPDATE auth_sessions SET revoked_at = ? WHERE id = ?"_s, {nowMs(), f.sessionId});
            f.outcome = Outcome::Reused;
        }
        // Reached by the banned and reused outcomes too; for a reuse this is what makes the
        // revocation last.
        transaction.commit();
        return f;
    });
    switch (found.outcome) {
    case Outcome::NotFound: throw tokenNotFound();
    case Outcome::Reused:
        throw AuthFailure(400, u"refresh_token_already_used"_s, u"Invalid Refresh Token: Already Used"_s);
    case Outcome::Banned: throw banned();
    case Outcome::Rotated:
    case Outcome::Retried: break;
    }
    // A retry gets a newly signed access token, but the same refresh token as the first answer.
    return issue(found.account, found.sessionId, successor);
}

// Each scope narrows the same update. The user id stays in the condition even where a session id
// is given, so a caller can end only their own sessions, and sessions ended earlier keep their
// first revoked_at.
void AuthService::logout(const Caller& caller, LogoutScope scope) {
    static const QString kEnd = u"UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"_s;
    store_.locked([&](SqlDatabase& db) {
        switch (scope) {
        case LogoutScope::Global: return db.run(kEnd, {nowMs(), caller.userId});
        case LogoutScope::Local: return db.run(kEnd + u" AND id = ?"_s, {nowMs(), caller.userId, caller.sessionId});
        case LogoutScope::Others: return db.run(kEnd + u" AND id <> ?"_s, {nowMs(), caller.userId, caller.sessionId});
        }
        return 0;
    });
}

// The email is the one the caller was authenticated with; only the creation time is read here. If
// the account is gone by now, the time falls back to 0, which prints as 1970-01-01T00:00:00.000Z.
QJsonObject AuthService::user(const Caller& caller) {
    const auto createdAt = store_.read([&](SqlDatabase& db) {
        return db.queryOne(u"SELECT created_at FROM auth_users WHERE id = ?"_s, {caller.userId});
    });
    return userJson(caller.userId, caller.email, createdAt ? createdAt->value(0).toLongLong() : 0);
}

// On success `caller` is set and `problem` keeps its default, Missing, which then means nothing:
// look at `caller` first.
AuthService::Authentication AuthService::authenticate(const QByteArray& authorization, Suspended suspended) {
    static const QByteArray kBearer = "bearer ";
    // The scheme matches in any letter case. A header of exactly "Bearer " is 7 bytes long and
    // counts as missing, as does a shorter one.
    if (authorization.size() <= kBearer.size() || authorization.left(kBearer.size()).toLower() != kBearer)
        return {std::nullopt, TokenProblem::Missing};
    const JwtCodec::Result result = jwt_.verify(authorization.mid(kBearer.size()).trimmed(), nowMs() / 1000);
    // Told apart from Invalid so that a client can see that a refresh is due.
    if (result.verdict == JwtCodec::Verdict::Expired) return {std::nullopt, TokenProblem::Expired};
    const QString userId = result.claims.value(u"sub"_s).toString();
    const QString sessionId = result.claims.value(u"session_id"_s).toString();
    // The claims were read before the verdict was tested, but go no further unless it is Valid.
    // Both ids are needed to find the session.
    if (result.verdict != JwtCodec::Verdict::Valid || userId.isEmpty() || sessionId.isEmpty())
        return {std::nullopt, TokenProblem::Invalid};
    // The session must belong to the user the token names, not merely exist. The email comes from
    // the account rather than the token, so a changed address shows before the token expires.
    const auto live = store_.read([&](SqlDatabase& db) {
        return db.queryOne(
            u"SELECT u.email, u.banned FROM auth_sessions s JOIN auth_users u ON u.id = s.user_id"
            " WHERE s.id = ? AND s.user_id = ? AND s.revoked_at IS NULL"_s,
            {sessionId, userId});
    });
    const bool banned = live && live->value(1).toLongLong() != 0;
    // A refused ban looks the same as an ended session. With Accepted the caller passes, marked as
    // suspended.
    if (!live || (banned && suspended == Suspended::Refused)) return {std::nullopt, TokenProblem::SessionEnded};
    return {Caller{userId, sessionId, live->value(0).toString(), result.claims.value(u"exp"_s).toInteger(), banned},
            TokenProblem::Missing};
}

}  // namespace tarvesk::server
