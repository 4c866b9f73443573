/*
 * Runs the client against a local backend process, with an in-memory secure store in place of the
 * platform's. The fixture starts the server, captures Qt's log and builds clients that share one
 * store, so a later client can restore what an earlier one saved. The tests follow a session
 * through sign-in, restore, refresh and sign-out, watching the returned value, the stored text and
 * the emitted events together. Failures are checked by exception type, to keep a server's refusal
 * apart from an answer that did not come.
 */
#include "base/data/services/backend_client.h"
#include "base/core/errors/app_errors.h"
#include "base/core/memory_secure_store.h"
#include "base/data/services/secure_session_storage.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <QJsonDocument>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Every message logged during a test, to prove that no secret reaches a log.
QStringList& logged() {
    // A Qt message handler is a plain function and can't capture a fixture, so the lines live in a
    // static list that outlasts each test.
    static QStringList lines;
    return lines;
}
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) { logged().append(message); }

class BackendClientTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // A failed start skips the test body, but TearDown still runs: previousHandler_ is then
        // nullptr, which makes Qt restore its default handler.
        ASSERT_TRUE(backend_.start(path(u"server.sqlite"_s))) << backend_.output().toStdString();
        // Lines left by an earlier test in the same process would otherwise be searched for this
        // test's tokens.
        logged().clear();
        previousHandler_ = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler_); }

    QString key() const { return SecureSessionStorage::keyFor(backend_.url(), u"admin"_s); }
    // Replaces storage_, which destroys the storage object given to the client made before. A test
    // should therefore finish with one client before it asks for the next. The key stays that of
    // the local backend even when another url is passed.
    std::unique_ptr<BackendClient> client(const QString& url = {}) {
        storage_ = std::make_unique<SecureSessionStorage>(store_, key());
        return std::make_unique<BackendClient>(QUrl(url.isEmpty() ? backend_.url() : url),
                                               QString::fromLatin1(test::kLocalAnonKey), *storage_);
    }
    BackendSession signIn(BackendClient& client, const QString& user = u"manager"_s) {
        return test::await(client.signInWithPassword(test::LocalBackend::email(user), test::LocalBackend::password()));
    }
    // Needs a session with real tokens: every line contains an empty text, so an empty token would
    // fail on the first logged message.
    void expectNoSecretLogged(const BackendSession& session) {
        for (const QString& line : logged()) {
            EXPECT_FALSE(line.contains(session.accessToken)) << line.toStdString();
            EXPECT_FALSE(line.contains(session.refreshToken)) << line.toStdString();
        }
    }

    test::LocalBackend backend_;
    // Declared before storage_, which is built on it, so that storage_ is destroyed first.
    MemorySecureStore store_;
    std::unique_ptr<SecureSessionStorage> storage_;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(BackendClientTest, SignInKeepsTheSessionInTheSecureStoreAndTheNextStartRestoresIt) {
    auto first = client();
    test::await(first->initialize());
    EXPECT_FALSE(first->currentSession());
    QList<AuthEvent> events;
    // Connected after initialize, so an event from the start is not counted with the one from
    // sign-in.
    QObject::connect(first.get(), &BackendClient::authStateChanged, [&](const AuthEvent& e) { events.append(e); });

    const BackendSession session = signIn(*first);
    EXPECT_FALSE(session.accessToken.isEmpty());
    EXPECT_EQ(session.email, test::LocalBackend::email(u"manager"_s));
    EXPECT_FALSE(session.isExpired());
    EXPECT_EQ(first->currentUserId(), session.userId);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, AuthEvent::Kind::SignedIn);
    EXPECT_EQ(events[0].session, session);
    ASSERT_TRUE(store_.contains(key()));
    // Parsing the stored text must give back an equal session, since that text is what the next
    // start has to work from.
    EXPECT_EQ(BackendSession::fromStoredText(store_.value(key())), session);
    EXPECT_TRUE(key().startsWith(u"session:http://127.0.0.1:"_s));
    EXPECT_TRUE(key().endsWith(u":admin"_s));

    auto second = client();
    std::optional<AuthEvent> initial;
    // This time the connection comes before initialize, because the InitialSession event is
    // emitted while it runs.
    QObject::connect(second.get(), &BackendClient::authStateChanged, [&](const AuthEvent& e) { initial = e; });
    test::await(second->initialize());
    EXPECT_EQ(second->currentSession(), session);
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->kind, AuthEvent::Kind::InitialSession);
    // The restored token is accepted.
    EXPECT_TRUE(test::await(second->rpc(u"my_access"_s)).toArray().contains(u"core"_s));

    // The other flavour's key is not used.
    SecureSessionStorage staff(store_, SecureSessionStorage::keyFor(backend_.url(), u"staff"_s));
    // Shares store_ with the signed-in client but looks under a key ending in "staff", so it must
    // start without a session.
    BackendClient third(QUrl(backend_.url()), QString::fromLatin1(test::kLocalAnonKey), staff);
    test::await(third.initialize());
    EXPECT_FALSE(third.currentSession());
    expectNoSecretLogged(session);
}

TEST_F(BackendClientTest, AStoredTextThatIsNoSessionIsDroppedAndAStoreThatFailsFails) {
    // Written straight into the store under the client's own key, so that initialize meets a text
    // no session could have produced.
    test::await(store_.write(key(), u"{not a session"_s));
    auto c = client();
    test::await(c->initialize());
    EXPECT_FALSE(c->currentSession());
    EXPECT_FALSE(store_.contains(key()));

    // A failed read is not taken for an empty store. The error reaches the caller, who could
    // otherwise mistake a locked store for a signed-out user.
    store_.setFailReads(true);
    EXPECT_THROW(test::await(client()->initialize()), SecureStoreError);
}

TEST_F(BackendClientTest, SignInFailuresCarryCodeAndStatusOrSayNoAnswerCame) {
    auto c = client();
    // The transport failure is caught ahead of AuthError, so that a lost connection can't pass for
    // a refused password.
    try {
        test::await(c->signInWithPassword(test::LocalBackend::email(u"manager"_s), u"wrong"_s));
        FAIL() << "signed in with a wrong password";
    } catch (const AuthTransportError&) {
        FAIL() << "a refusal is not a transport failure";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.code(), u"invalid_credentials"_s);
        EXPECT_EQ(error.status(), u"400"_s);
    }
    EXPECT_FALSE(c->currentSession());
    EXPECT_FALSE(store_.contains(key()));

    auto unreachable = client(test::closedUrl());
    EXPECT_THROW(test::await(unreachable->signInWithPassword(u"a@b"_s, u"p"_s)), AuthTransportError);

    test::SilentServer silent;
    auto slow = client(silent.url());
    // Cuts the wait to 300 ms. For sign-in a timeout and an unreachable server give the same type,
    // unlike the calls on procedures and functions, which tell TimeoutError from NetworkError.
    slow->setTimeoutMs(300);
    EXPECT_THROW(test::await(slow->signInWithPassword(u"a@b"_s, u"p"_s)), AuthTransportError);
}

TEST_F(BackendClientTest, ProceduresTableReadsAndFunctionsAnswerJsonOrTypedFailures) {
    auto c = client();
    signIn(*c, u"operator"_s);
    const QJsonArray access = test::await(c->rpc(u"my_access"_s)).toArray();
    EXPECT_TRUE(access.contains(u"core"_s));
    EXPECT_FALSE(access.contains(u"manage"_s));

    const QList<std::pair<QString, QString>> query = {
        {u"select"_s, u"value"_s}, {u"key"_s, u"eq.schema_version"_s}, {u"limit"_s, u"1"_s}};
    // The number is the schema version held by the test backend, so this expectation has to move
    // with it.
    EXPECT_EQ(test::await(c->select(u"app_settings"_s, query)), (QJsonArray{QJsonObject{{u"value"_s, 12}}}));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QJsonValue time = test::await(c->invokeFunction(u"server-time"_s));
    // Server and test run on the same machine and read the same clock, so the server's time can't
    // lie before the moment noted ahead of the call.
    EXPECT_GE(time.toObject().value(u"now_ms"_s).toInteger(), before);

    // An operator may not change machines: the refusal keeps the backend's code and message.
    const QJsonObject changes{{u"changes"_s, QJsonArray{QJsonObject{{u"table"_s, u"machines"_s},
                                                                    {u"id"_s, u"m-x"_s},
                                                                    {u"op"_s, u"PUT"_s},
                                                                    {u"data"_s, QJsonObject{{u"code"_s, u"X"_s}}}}}}};
    try {
        test::await(c->rpc(u"apply_changes"_s, changes));
        FAIL() << "the change was applied";
    } catch (const BackendError& error) {
        // 42501 is PostgreSQL's SQLSTATE for insufficient privilege, passed on as it came.
        EXPECT_EQ(error.code(), u"42501"_s);
        EXPECT_TRUE(error.message().contains(u"machines"_s));
    }
    // An unknown procedure is still an answer from the server, hence BackendError and not
    // NetworkError.
    EXPECT_THROW(test::await(c->rpc(u"no_such_procedure"_s)), BackendError);

    auto unreachable = client(test::closedUrl());
    EXPECT_THROW(test::await(unreachable->rpc(u"my_access"_s)), NetworkError);
    test::SilentServer silent;
    auto slow = client(silent.url());
    slow->setTimeoutMs(300);
    EXPECT_THROW(test::await(slow->invokeFunction(u"server-time"_s)), TimeoutError);
}

TEST_F(BackendClientTest, RefreshRenewsTheSessionOnceEvenWhenAskedTwiceAtOnce) {
    auto c = client();
    const BackendSession session = signIn(*c);
    QList<AuthEvent> events;
    QObject::connect(c.get(), &BackendClient::authStateChanged, [&](const AuthEvent& e) { events.append(e); });

    std::optional<BackendSession> a;
    std::optional<BackendSession> b;
    int done = 0;
    // The lambda has a name because its coroutine reaches the captures through the lambda object.
    // A temporary would be gone while the coroutine is still suspended.
    auto first = [&]() -> QCoro::Task<void> {
        a = co_await c->refreshSession();
        ++done;
    };
    auto second = [&]() -> QCoro::Task<void> {
        b = co_await c->refreshSession();
        ++done;
    };
    // QCoro tasks start running when called, so both requests are under way before the event loop
    // turns. Awaiting the first before calling the second would test two refreshes in a row
    // instead.
    auto ta = first();
    auto tb = second();
    ASSERT_TRUE(test::spinUntil([&] { return done == 2; }));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->refreshToken, session.refreshToken);
    EXPECT_EQ(c->currentSession(), a);
    EXPECT_EQ(BackendSession::fromStoredText(store_.value(key())), a);
    // One event for two callers shows that the second joined the renewal in progress.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, AuthEvent::Kind::TokenRefreshed);
    // One renewal only: a second use of the old refresh token would have ended the session.
    EXPECT_TRUE(test::await(c->rpc(u"my_access"_s)).isArray());
    expectNoSecretLogged(*a);
}

TEST_F(BackendClientTest, SignOutEndsTheSessionEverywhereAndARefusedRefreshSignsOut) {
    auto c = client();
    const BackendSession session = signIn(*c);
    // The same session signed out from a second client: gone here and on the server.
    MemorySecureStore otherStore;
    SecureSessionStorage otherStorage(otherStore, u"other"_s);
    // Copying the session text into a separate store before initialize gives a second client on
    // the same server session, while c keeps its own copy.
    test::await(otherStore.write(u"other"_s, session.toStoredText()));
    BackendClient other(QUrl(backend_.url()), QString::fromLatin1(test::kLocalAnonKey), otherStorage);
    test::await(other.initialize());
    test::await(other.signOut());
    EXPECT_FALSE(other.currentSession());
    EXPECT_FALSE(otherStore.contains(u"other"_s));
    try {
        test::await(c->rpc(u"my_access"_s));
        FAIL() << "the signed-out token still works";
    } catch (const BackendError& error) {
        // PostgREST's code for a JWT it does not accept. The client c still holds its session here
        // and learns of the sign-out only from this answer.
        EXPECT_EQ(error.code(), u"PGRST301"_s);
    }

    QList<AuthEvent> events;
    QObject::connect(c.get(), &BackendClient::authStateChanged, [&](const AuthEvent& e) { events.append(e); });
    // A refused refresh does not throw: it gives no session, clears the stored text and emits a
    // single SignedOut.
    EXPECT_FALSE(test::await(c->refreshSession()));
    EXPECT_FALSE(c->currentSession());
    EXPECT_FALSE(store_.contains(key()));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, AuthEvent::Kind::SignedOut);
    // With no session left there is nothing to renew, and the result is again empty rather than an
    // error.
    EXPECT_FALSE(test::await(c->refreshSession()));
}

TEST_F(BackendClientTest, AnExpiredSessionIsRenewedBeforeACall) {
    // Must come before the sign-in, so that the token is issued with the 20-second lifetime.
    ASSERT_TRUE(backend_.restart({u"--jwt-expiry"_s, u"20"_s}));
    auto c = client();
    const BackendSession session = signIn(*c);
    // Twenty seconds of life are inside the expiry margin: the session counts as expired already.
    EXPECT_TRUE(session.isExpired());
    int refreshed = 0;
    QObject::connect(c.get(), &BackendClient::authStateChanged, [&](const AuthEvent& e) {
        if (e.kind == AuthEvent::Kind::TokenRefreshed) ++refreshed;
    });
    EXPECT_TRUE(test::await(c->rpc(u"my_access"_s)).isArray());
    // The renewed token also lives 20 seconds and so counts as expired at once. Exactly one
    // refresh shows that the client renews once per call and does not repeat until the token looks
    // fresh.
    EXPECT_EQ(refreshed, 1);
    EXPECT_NE(c->currentSession()->refreshToken, session.refreshToken);
}

}  // namespace
}  // namespace tarvesk
