/*
 * Drives the running server's sign-in, refresh, sign-out and token checks by sending requests and
 * reading status and error codes, then measures the password hasher directly. Most tests take a
 * session from a sign-in, pass its access or refresh token to later calls and watch which of them
 * still work. States that these requests do not produce, such as a ban or cheaper password hashes,
 * are written straight into the database file that the server is using. Within a test the order of
 * calls matters, because failed sign-ins, used refresh tokens and ended sessions change what the
 * next call answers.
 */
#include "server/auth_service.h"
#include "server/jwt_codec.h"
#include "server/password_hasher.h"
#include "server/row_store.h"
#include "server/user_accounts.h"
#include "tests/server/server_fixture.h"

#include <QDateTime>

#include <QMap>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

class AuthTest : public ServerTest {
protected:
    // How the limits treat crowds of checks depends on what a check costs.
    bool realPasswordCost() const override { return true; }

    // The usual probe for a live session: 200 while the token's session stands, 401 once it has
    // ended. It does not reveal a ban, since a banned user still gets 200 here with a shorter
    // list.
    Answer myAccess(const QString& token) { return backend().rpc("my_access", {}, token); }

    // Writes through a second connection to the server's file, not through a request. The tests
    // rely on the server noticing the change at once, even for tokens issued before it.
    void ban(const QString& user) {
        server::SqlDatabase db(databaseFile());
        server::RowStore rows(db);
        server::UserAccounts(rows, schema_).setBanned(userId(user), true);
    }

    // Must run before the sign-ins it is meant to speed up. An ASSERT in a helper leaves only the
    // helper, so if hashing fails the update is skipped and the test goes on with the costly
    // hashes.
    void cheapenDemoPasswords() {
        const QByteArray password(kDemoPassword);
        char hash[crypto_pwhash_STRBYTES];
        // The memory limit is in bytes: 8 << 20 is 8,388,608, or 8 MiB. The function writes its
        // cost parameters and salt into the string, and returns 0 on success.
        ASSERT_EQ(crypto_pwhash_str(hash, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_MIN,
                                    8 << 20),
                  0);
        server::SqlDatabase db(databaseFile());
        // There is no WHERE clause, so every account gets this same hash and with it the same
        // password.
        db.run(u"UPDATE auth_users SET password_hash = ?"_s, {QString::fromLatin1(hash)});
    }

    // With the default secret the signature is one the server accepts, so a test can make a token
    // that is wrong in its claims alone. Passing another secret makes the signature wrong instead.
    QString signedToken(const QJsonObject& claims, const QByteArray& secret = kJwtSecret) {
        return QString::fromLatin1(server::JwtCodec(secret).sign(claims));
    }

    server::ServerSchema schema_;
};

TEST_F(AuthTest, PasswordSignInAnswersASessionWhoseTokenNamesTheUser) {
    // Spaces around the address and capitals in it must not matter; the session has to come back
    // with the address as demoEmail() gives it.
    const Answer answer = backend().signIn(u"  Manager@Tarvesk.Local "_s, QString::fromLatin1(kDemoPassword));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonObject session = answer.object();
    EXPECT_EQ(session.value(u"token_type"_s).toString(), u"bearer"_s);
    EXPECT_EQ(session.value(u"expires_in"_s).toInt(), 3600);
    EXPECT_FALSE(session.value(u"refresh_token"_s).toString().isEmpty());
    EXPECT_EQ(session.value(u"user"_s).toObject().value(u"email"_s).toString(), demoEmail(u"manager"_s));

    // Checked with the server's own secret against the current time in seconds, so a token that is
    // already expired or signed otherwise would not be Valid.
    const auto verified =
        server::JwtCodec(kJwtSecret)
            .verify(session.value(u"access_token"_s).toString().toLatin1(), QDateTime::currentSecsSinceEpoch());
    ASSERT_EQ(verified.verdict, server::JwtCodec::Verdict::Valid);
    EXPECT_EQ(verified.claims.value(u"sub"_s).toString(), userId(u"manager"_s));
    EXPECT_EQ(session.value(u"user"_s).toObject().value(u"id"_s).toString(), userId(u"manager"_s));
    // Refresh tokens are kept only as hashes.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM auth_refresh_tokens WHERE token_hash = ?"_s,
                     {session.value(u"refresh_token"_s).toString()})
                  .toInt(),
              0);

    const Answer user = backend().get("/auth/v1/user", session.value(u"access_token"_s).toString());
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(user.object().value(u"id"_s).toString(), userId(u"manager"_s));
}

TEST_F(AuthTest, SignInFailuresAnswerTheCodesTheLoginScreenMaps) {
    // Comes before the requests, so that the banned case below fails for the ban: it sends the
    // right password and would otherwise sign in.
    ban(u"supervisor"_s);
    struct Case {
        const char* what;
        QByteArray body;
        int status;
        QString errorCode;
    };
    // Spliced into the JSON bodies without escaping, so this password must not contain a quote or
    // a backslash.
    const QByteArray password(kDemoPassword);
    // A wrong password and an unknown address share one code, so the answer does not tell which
    // addresses exist. The operator gives only two wrong passwords here, fewer than the five after
    // which an account is held back.
    const QList<Case> cases = {
        {"wrong password", R"({"email":"operator@tarvesk.local","password":"wrong"})", 400, u"invalid_credentials"_s},
        {"password trimmed", R"({"email":"operator@tarvesk.local","password":"demo pass"})", 400,
         u"invalid_credentials"_s},
        {"unknown user", R"({"email":"nobody@tarvesk.local","password":"x"})", 400, u"invalid_credentials"_s},
        {"banned user", R"({"email":"supervisor@tarvesk.local","password":")" + password + R"("})", 400,
         u"user_banned"_s},
        {"password not a text", R"({"email":"operator@tarvesk.local","password":5})", 400, u"validation_failed"_s},
        {"not JSON", "{email", 400, u"bad_json"_s},
    };
    for (const Case& c : cases) {
        const Answer answer = backend().post("/auth/v1/token?grant_type=password", c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.object().value(u"error_code"_s).toString(), c.errorCode) << c.what;
        // The body repeats the status as a number. A missing field reads as 0 and fails the
        // comparison.
        EXPECT_EQ(answer.object().value(u"code"_s).toInt(), c.status) << c.what;
    }
    // Like every other call, a password check needs the anonymous key.
    const Answer keyless =
        backend().post("/auth/v1/token?grant_type=password",
                       R"({"email":"operator@tarvesk.local","password":")" + password + R"("})", {}, false);
    // The body holds the right password, so the refusal can only come from the key that the last
    // argument leaves out.
    EXPECT_EQ(keyless.status, 401);
    EXPECT_EQ(keyless.object().value(u"error_code"_s).toString(), u"invalid_api_key"_s);
    EXPECT_EQ(backend().post("/auth/v1/token?grant_type=magic", QByteArray("{}")).status, 400);
}

TEST_F(AuthTest, RepeatedFailuresFromOneNameAreRateLimited) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(backend().signIn(demoEmail(u"operator"_s), u"wrong"_s).status, 400) << "attempt " << i;
    // The sixth attempt has the right password and is still refused, so the limit outranks the
    // outcome of the check. Were it 400 or 200, a guesser could go on learning from the answers.
    const Answer limited = backend().signIn(demoEmail(u"operator"_s), QString::fromLatin1(kDemoPassword));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.object().value(u"error_code"_s).toString(), u"over_request_rate_limit"_s);
    // Another name is not held back, nor the right password from a machine that has not failed.
    EXPECT_EQ(backend().signIn(demoEmail(u"manager"_s), QString::fromLatin1(kDemoPassword)).status, 200);
    Backend elsewhere(server_.port(), "127.0.0.2");
    EXPECT_EQ(elsewhere.signIn(demoEmail(u"operator"_s), QString::fromLatin1(kDemoPassword)).status, 200);
    // Once that machine fails too, the account's lock holds for it as well.
    EXPECT_EQ(elsewhere.signIn(demoEmail(u"operator"_s), u"wrong"_s).status, 400);
    // One failure from this address is enough, because the account already has five from the first
    // one.
    EXPECT_EQ(elsewhere.signIn(demoEmail(u"operator"_s), QString::fromLatin1(kDemoPassword)).status, 429);
}

// Concurrent sign-ins from several client threads; returns how many answers had each status.
QMap<int, int> concurrentSignIns(int port, int count, const std::function<std::pair<QString, QString>(int)>& who,
                                 const std::string& from = {}) {
    // Shared by all client threads and written only under the mutex; it is read again after the
    // joins.
    QMap<int, int> statuses;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // `i` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds only because every thread is joined before the function returns.
        // `who` runs on several threads at once and must allow that.
        threads.emplace_back([&, i] {
            Backend client(port, from);
            const auto [email, password] = who(i);
            const int status = client.signIn(email, password).status;
            // Taken only after the answer has arrived. Holding it during the request would send
            // the sign-ins one after another and the test would no longer be concurrent.
            const std::lock_guard lock(mutex);
            ++statuses[status];
        });
    }
    for (std::thread& thread : threads) thread.join();
    return statuses;
}

// Guards against checks that start together, each seeing a failure count that the others have not
// yet raised. With 64 guesses at once, one account allows 5 checks and one address allows 20.
TEST_F(AuthTest, ConcurrentGuessesGetNoMoreChecksThanTheLimits) {
    struct Case {
        const char* what;
        std::string from;
        std::function<std::pair<QString, QString>(int)> who;
        int checked;  // answers that came from a password check (invalid credentials)
    };
    // Each case has its own address, so the failures of the first do not use up the 20 checks
    // expected in the second.
    const QList<Case> cases = {
        {"64 guesses at one account", "127.0.0.3",
         [](int) {
             return std::pair{demoEmail(u"manager"_s), u"guess"_s};
         },
         5},
        {"64 guesses spread over names", "127.0.0.4",
         [](int i) {
             // 64 different names, so no account reaches its own limit and only the limit for the
             // address can stop them.
             return std::pair{demoEmail(u"name"_s + QString::number(i)), u"guess"_s};
         },
         20},
    };
    for (const Case& c : cases) {
        const QMap<int, int> statuses = concurrentSignIns(server_.port(), 64, c.who, c.from);
        // The two counts add up to 64 (5 + 59, then 20 + 44), so an answer with any other status
        // fails the case. A status that never occurred reads as 0.
        EXPECT_EQ(statuses.value(400), c.checked) << c.what;
        EXPECT_EQ(statuses.value(429), 64 - c.checked) << c.what;
    }
    // The rightful users are not shut out meanwhile.
    EXPECT_EQ(backend().signIn(demoEmail(u"manager"_s), QString::fromLatin1(kDemoPassword)).status, 200);
}

TEST_F(AuthTest, ConcurrentRightSignInsAllGetThrough) {
    // What is under test is how the limits and the check slots treat a crowd, not how fast this machine
    // hashes: the users' passwords are stored at a low cost, which the check reads from the hash.
    cheapenDemoPasswords();
    const auto rightUser = [](int i) {
        // Initialised once even when several threads arrive together, and only read afterwards.
        static const QStringList users{u"manager"_s, u"supervisor"_s, u"operator"_s};
        return std::pair{demoEmail(users.at(i % 3)), QString::fromLatin1(kDemoPassword)};
    };
    // A sign-in that waited the server's whole wait for a check is answered as over the limit, rightly,
    // so the crowd is sized to this machine's pace now: the checks it needs take at most half that wait.
    // Never fewer than 24: more than one address may hold open at once (20), 8 for each account (5).
    constexpr int checksAtOnce = int(server::PasswordChecks::kAtOnce);
    // The slowest of three trial turns. Each turn sends just as many sign-ins as can be checked at
    // once, so it measures one full batch; taking the maximum keeps a lucky fast turn from making
    // the crowd too large.
    std::chrono::steady_clock::duration turn{};
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(concurrentSignIns(server_.port(), checksAtOnce, rightUser).value(200), checksAtOnce);
        turn = std::max(turn, std::chrono::steady_clock::now() - start);
    }
    const auto budget = std::chrono::steady_clock::duration(server::AuthService::kPasswordCheckWait) / 2;
    // The division counts whole turns only. If the budget were 5 s and 4 checks ran at once, a
    // turn of 200 ms would give 25 * 4 = 100, cut to 64, and a turn of 1.5 s would give 3 * 4 =
    // 12, raised to 24. In the raised case the crowd may need more than half the wait.
    const int count = std::clamp(int(budget / turn) * checksAtOnce, 24, 64);

    const QMap<int, int> statuses = concurrentSignIns(server_.port(), count, rightUser);
    // Only for the failure message: 60 successes and 4 refusals read as "200x60 429x4 ".
    QString seen;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        seen += QString::number(it.key()) + u'x' + QString::number(it.value()) + u' ';
    EXPECT_EQ(statuses.value(200), count)
        << seen.toStdString() << "(a turn of checks took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(turn).count() << " ms)";
}

// Follows one chain of three refresh tokens. The retry has to come before the second token is
// used, since that use is what turns the first token from a repeated request into a reused one.
TEST_F(AuthTest, RefreshRotatesARetryGetsTheSameSuccessorAndReuseEndsTheSession) {
    const Answer first = backend().signIn(demoEmail(u"operator"_s), QString::fromLatin1(kDemoPassword));
    const QString firstRefresh = first.object().value(u"refresh_token"_s).toString();

    const Answer second = backend().refresh(firstRefresh);
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    const QString secondRefresh = second.object().value(u"refresh_token"_s).toString();
    const QString secondAccess = second.object().value(u"access_token"_s).toString();
    EXPECT_NE(secondRefresh, firstRefresh);
    EXPECT_EQ(second.object().value(u"user"_s).toObject().value(u"id"_s).toString(), userId(u"operator"_s));
    EXPECT_EQ(myAccess(secondAccess).status, 200);

    // The answer was lost and the device asks again: the same successor, the session lives on.
    const Answer retried = backend().refresh(firstRefresh);
    ASSERT_EQ(retried.status, 200) << retried.body.toStdString();
    EXPECT_EQ(retried.object().value(u"refresh_token"_s).toString(), secondRefresh);
    EXPECT_EQ(myAccess(secondAccess).status, 200);

    // Once the successor is used, the first token coming back is a copy in other hands.
    const Answer third = backend().refresh(secondRefresh);
    ASSERT_EQ(third.status, 200) << third.body.toStdString();
    const QString thirdAccess = third.object().value(u"access_token"_s).toString();
    // The first token is now two steps behind the newest, where the retry above was only one.
    const Answer reused = backend().refresh(firstRefresh);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.object().value(u"error_code"_s).toString(), u"refresh_token_already_used"_s);

    // The whole chain is gone: the newest refresh token and the session's access tokens no longer work.
    const Answer afterReuse = backend().refresh(third.object().value(u"refresh_token"_s).toString());
    // This token was never used, so its refusal shows that the session itself was ended, not just
    // the token that came back.
    EXPECT_EQ(afterReuse.status, 400);
    EXPECT_EQ(afterReuse.object().value(u"error_code"_s).toString(), u"refresh_token_not_found"_s);
    // The access token was issued moments ago and has not expired; it fails because the server
    // also looks at its session.
    EXPECT_EQ(myAccess(thirdAccess).status, 401);

    // Another session of the same user is untouched.
    EXPECT_EQ(myAccess(backend().tokenOf(u"operator"_s)).status, 200);
    EXPECT_EQ(backend().refresh(u"made-up"_s).object().value(u"error_code"_s).toString(), u"refresh_token_not_found"_s);
}

TEST_F(AuthTest, LogoutEndsTheSessionAndItsRefreshToken) {
    const Answer session = backend().signIn(demoEmail(u"manager"_s), QString::fromLatin1(kDemoPassword));
    const QString access = session.object().value(u"access_token"_s).toString();
    EXPECT_EQ(backend().post("/auth/v1/logout", QByteArray(), access).status, 204);
    EXPECT_EQ(myAccess(access).status, 401);
    // The same dead token gets 403 here but 401 from the remote procedure, and clients have to
    // expect both.
    EXPECT_EQ(backend().get("/auth/v1/user", access).status, 403);
    EXPECT_EQ(backend().refresh(session.object().value(u"refresh_token"_s).toString()).status, 400);
}

// Each round opens two new sessions for the manager and signs out from one of them. The operator's
// session is opened once and must survive all the rounds.
TEST_F(AuthTest, EveryScopeOfSignOutEndsTheSessionsItNames) {
    struct Case {
        const char* scope;  // nullptr: the client's default
        bool callerLives, otherLives;
    };
    // With no scope given, both sessions end, exactly as with "global".
    const QList<Case> cases = {
        {nullptr, false, false}, {"global", false, false}, {"local", false, true}, {"others", true, false}};
    const QString bystander = backend().tokenOf(u"operator"_s);
    for (const Case& c : cases) {
        const QString caller = backend().tokenOf(u"manager"_s);
        const QString other = backend().tokenOf(u"manager"_s);
        const std::string path = c.scope ? "/auth/v1/logout?scope=" + std::string(c.scope) : "/auth/v1/logout";
        ASSERT_EQ(backend().post(path, QByteArray(), caller).status, 204) << path;
        EXPECT_EQ(myAccess(caller).status, c.callerLives ? 200 : 401) << path;
        EXPECT_EQ(myAccess(other).status, c.otherLives ? 200 : 401) << path;
        EXPECT_EQ(myAccess(bystander).status, 200) << path;
    }
    const QString caller = backend().tokenOf(u"manager"_s);
    const Answer unknown = backend().post("/auth/v1/logout?scope=everyone", QByteArray(), caller);
    // An unknown scope is refused before anything ends, rather than treated as the default; the
    // caller's session still answers below.
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.object().value(u"error_code"_s).toString(), u"validation_failed"_s);
    EXPECT_EQ(myAccess(caller).status, 200);
}

TEST_F(AuthTest, ExpiredForgedSignedOutAndMissingTokensAreRefusedByEveryCall) {
    const Answer session = backend().signIn(demoEmail(u"manager"_s), QString::fromLatin1(kDemoPassword));
    const QString good = session.object().value(u"access_token"_s).toString();
    const QString signedOut = backend().tokenOf(u"manager"_s);
    // The scope must be local: the default would end all the manager's sessions, including the one
    // behind `good`, which the test needs alive to the end.
    EXPECT_EQ(backend().post("/auth/v1/logout?scope=local", QByteArray(), signedOut).status, 204);
    // The forgeries start from the claims of a real token and change one thing each, so that each
    // refusal has a single cause.
    const auto claims = server::JwtCodec(kJwtSecret).verify(good.toLatin1(), QDateTime::currentSecsSinceEpoch()).claims;
    QJsonObject expired = claims;
    // Five seconds in the past, so the server may not allow that much leeway for clocks.
    expired.insert(u"exp"_s, QDateTime::currentSecsSinceEpoch() - 5);
    QJsonObject otherUser = claims;
    otherUser.insert(u"sub"_s, userId(u"operator"_s));
    // A token is header.payload.signature, so part 1 is the payload. Placed between the manager's
    // header and signature, it no longer matches what was signed.
    const QString payloadOfOther = signedToken(otherUser).split(u'.').at(1);
    const QStringList goodParts = good.split(u'.');
    const QString unsignedHeader =
        QString::fromLatin1(QByteArray(R"({"alg":"none","typ":"JWT"})")
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    struct Case {
        const char* what;
        QString token;
        QString code;
    };
    // The code separates an expired token (PGRST303) and a missing one (PGRST302) from all other
    // refusals (PGRST301). "session of another user" is properly signed and unexpired, and fails
    // only because its session belongs to the manager while its subject is the operator.
    const QList<Case> cases = {
        {"expired", signedToken(expired), u"PGRST303"_s},
        {"signed with another secret", signedToken(claims, "another-secret-0123456789-abcdefghijkl"), u"PGRST301"_s},
        {"payload swapped for another user's", goodParts.at(0) + u'.' + payloadOfOther + u'.' + goodParts.at(2),
         u"PGRST301"_s},
        {"alg none", unsignedHeader + u'.' + goodParts.at(1) + u'.', u"PGRST301"_s},
        {"session of another user", signedToken(otherUser), u"PGRST301"_s},
        {"garbage", u"abc"_s, u"PGRST301"_s},
        {"signed out", signedOut, u"PGRST301"_s},
        {"none", QString(), u"PGRST302"_s},
    };
    // Remote procedures, table reads and functions check the caller alike.
    const QList<std::function<Answer(const QString&)>> calls = {
        [&](const QString& token) { return myAccess(token); },
        [&](const QString& token) { return backend().get("/rest/v1/app_settings?select=value", token); },
        [&](const QString& token) { return backend().post("/functions/v1/server-time", QByteArray(), token); },
    };
    // Eight bad tokens on three kinds of call make 24 refusals. The good token then has to pass on
    // each call, which shows that the call itself works and the token was the reason.
    for (qsizetype call = 0; call < calls.size(); ++call) {
        for (const Case& c : cases) {
            const Answer answer = calls.at(call)(c.token);
            EXPECT_EQ(answer.status, 401) << c.what << " on call " << call;
            EXPECT_EQ(answer.code(), c.code) << c.what << " on call " << call;
        }
        EXPECT_EQ(calls.at(call)(good).status, 200) << "call " << call;
    }

    const Answer noKey = backend().post("/rest/v1/rpc/my_access", QJsonObject{}, good, false);
    EXPECT_EQ(noKey.status, 401);
    EXPECT_EQ(noKey.message(), u"Invalid API key"_s);
    // Under /auth/v1 an expired token gets 403 and a missing one 401, unlike the calls above,
    // which answer 401 to both.
    EXPECT_EQ(backend().get("/auth/v1/user", signedToken(expired)).status, 403);
    EXPECT_EQ(backend().get("/auth/v1/user").status, 401);
}

TEST_F(AuthTest, ABannedAccountKeepsOnlyItsAccessCheckWhichHasNoCore) {
    // Both sessions are opened before the ban, because a banned account can no longer sign in.
    const QString token = backend().tokenOf(u"operator"_s);
    const Answer session = backend().signIn(demoEmail(u"operator"_s), QString::fromLatin1(kDemoPassword));
    ban(u"operator"_s);
    // The device must still learn that "core" is gone, so that it wipes its data.
    const Answer access = myAccess(token);
    EXPECT_EQ(access.status, 200) << access.body.toStdString();
    EXPECT_EQ(access.json.toArray(), QJsonArray{u"operations"_s});
    EXPECT_EQ(backend().get("/rest/v1/app_settings?select=value", token).status, 401);
    const Answer refreshed = backend().refresh(session.object().value(u"refresh_token"_s).toString());
    // The code names the ban, so a device can tell it from a session that has merely ended.
    EXPECT_EQ(refreshed.object().value(u"error_code"_s).toString(), u"user_banned"_s);
}

// An unknown address is checked against a hash that no password matches; the check must cost what a
// real account's does, or its speed tells which addresses exist.
TEST(PasswordHasherTest, TheUnmatchableHashCostsWhatARealOneDoes) {
    // Returns 0 the first time, 1 if the library was already initialised and -1 on failure, so
    // anything from 0 up will do.
    ASSERT_GE(sodium_init(), 0);
    // Measures the processor time of this thread, not elapsed time, so other work on the machine
    // hardly disturbs the comparison. 2 s and 500,000,000 ns come out as 2500 ms.
    const auto threadCpuMs = [] {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
    };
    const QByteArray real = server::PasswordHasher::hash(u"secret"_s);
    const QByteArray unmatchable = server::PasswordHasher::unmatchable();
    EXPECT_NE(unmatchable, server::PasswordHasher::unmatchable());
    // Well formed, and with the real hash's limits.
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(unmatchable.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    // The string ends in $salt$digest. Cutting at the second last '$' drops both and leaves the
    // algorithm, version and cost settings, which have to be identical.
    EXPECT_EQ(unmatchable.left(unmatchable.lastIndexOf('$', unmatchable.lastIndexOf('$') - 1)),
              real.left(real.lastIndexOf('$', real.lastIndexOf('$') - 1)));

    // Holds the starting time first and the time spent afterwards.
    double realMs = threadCpuMs();
    EXPECT_TRUE(server::PasswordHasher::verify(real, u"secret"_s));
    realMs = threadCpuMs() - realMs;
    // The real hash's own password and a null one must both fail, and both must pay for the full
    // computation.
    for (const QString& password : {u"secret"_s, QString()}) {
        double unmatchableMs = threadCpuMs();
        EXPECT_FALSE(server::PasswordHasher::verify(unmatchable, password));
        unmatchableMs = threadCpuMs() - unmatchableMs;
        // Only a lower bound, set at half to allow for noise: if the real check took 60 ms, this
        // one must take more than 30. A check that gave up early on the hash would fall far below
        // that.
        EXPECT_GT(unmatchableMs, realMs / 2) << realMs;
    }
}

}  // namespace
}  // namespace tarvesk::test
