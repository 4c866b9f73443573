/*
 * Runs the real server as a child process and judges it from outside: by exit code, printed
 * output, HTTP answers and the files it leaves on disk. Start-up cases launch their own
 * ServerProcess with chosen arguments and environment, then build a Backend from port(), which is
 * read after start() because the system picks the port. The cases on HttpSurfaceTest share the
 * running server that ServerTest provides as server_ and backend(). Where two servers run in turn
 * on one database, the first must have ended before the second opens it.
 */
#include "tests/server/server_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Built on TempDirTest rather than ServerTest, so no server runs before the test body and each
// test decides how its own is started.
class StartUpTest : public TempDirTest {};

TEST_F(StartUpTest, MissingOrBadSettingsStopTheServerWithAClearMessage) {
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList unset;
        QList<std::pair<QString, QString>> set;
        QString messagePart;
    };
    const QString db = path(u"s.sqlite"_s);
    const QList<Case> cases = {
        {"no token secret", {u"--db"_s, db}, {u"TARVESK_SERVER_JWT_SECRET"_s}, {}, u"TARVESK_SERVER_JWT_SECRET"_s},
        {"short token secret", {u"--db"_s, db}, {}, {{u"TARVESK_SERVER_JWT_SECRET"_s, u"short"_s}}, u"too short"_s},
        {"no anonymous key", {u"--db"_s, db}, {u"TARVESK_SERVER_ANON_KEY"_s}, {}, u"TARVESK_SERVER_ANON_KEY"_s},
        {"no database", {}, {}, {}, u"--db"_s},
        {"unknown argument", {u"--db"_s, db, u"--fast"_s}, {}, {}, u"--fast"_s},
        {"bad port", {u"--db"_s, db, u"--port"_s, u"http"_s}, {}, {}, u"port"_s},
        {"bad sign-in domain", {u"--db"_s, db, u"--sign-in-domain"_s, u"@Plant"_s}, {}, {}, u"sign-in domain"_s},
    };
    for (const Case& c : cases) {
        // A fresh copy of a working environment for each case, so that just the one setting under
        // test is wrong. Removal comes before insertion, so a name in both lists would end up set.
        QProcessEnvironment env = serverEnvironment();
        for (const QString& name : c.unset) env.remove(name);
        for (const auto& [name, value] : c.set) env.insert(name, value);
        ServerProcess server;
        // The fixture passes --port 0 first; a later --port replaces it.
        EXPECT_EQ(server.runToEnd(c.arguments, env), 2) << c.what << ": " << server.output().toStdString();
        // Exit code 2 alone would also fit a refusal for another reason, so the message has to
        // name the setting or argument at fault, such as "--db" when no arguments are given.
        EXPECT_TRUE(server.output().contains(c.messagePart)) << c.what << ": " << server.output().toStdString();
    }
}

TEST_F(StartUpTest, TheDemoSeedPrintsItsAccountsOnceAndTheySignIn) {
    const QString db = path(u"demo.sqlite"_s);
    QProcessEnvironment env = serverEnvironment();
    env.remove(u"TARVESK_SERVER_DEMO_PASSWORD"_s);  // each account gets a random password
    ServerProcess first;
    ASSERT_TRUE(first.start({u"--db"_s, db, u"--demo"_s}, env)) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains(u"listening on http://127.0.0.1:"_s));
    // The group takes the text after " / " up to the next white space, which is the generated
    // password. It is used to sign in below, on both servers.
    const QRegularExpression line(u"manager <manager@tarvesk\\.local> / (\\S+)"_s);
    const QRegularExpressionMatch match = line.match(first.output());
    ASSERT_TRUE(match.hasMatch()) << first.output().toStdString();
    for (const char* user : {"supervisor <supervisor@tarvesk.local>", "operator <operator@tarvesk.local>"})
        EXPECT_TRUE(first.output().contains(QString::fromLatin1(user)));

    Backend backend(first.port());
    const Answer session = backend.signIn(u"manager@tarvesk.local"_s, match.captured(1));
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    const QString token = session.object().value(u"access_token"_s).toString();
    const Answer version = backend.get("/rest/v1/app_settings?select=value&key=eq.schema_version&limit=1", token);
    EXPECT_EQ(version.json.toArray(), (QJsonArray{QJsonObject{{u"value"_s, 12}}}));
    // Exit code 0 shows an orderly stop, and the file is free before the second server opens it.
    EXPECT_EQ(first.stop(), 0);

    ServerProcess second;
    ASSERT_TRUE(second.start({u"--db"_s, db, u"--demo"_s}, env));
    // The accounts exist by now, so the same --demo flag must print no manager line. The next
    // check signs in with the first run's password, which a second seeding with random passwords
    // would have replaced.
    EXPECT_FALSE(second.output().contains(u"manager <"_s));
    EXPECT_EQ(Backend(second.port()).signIn(u"manager@tarvesk.local"_s, match.captured(1)).status, 200);
    // Read straight from the file while the second server still runs. More than 3 would mean that
    // the second start had added roles again.
    server::SqlDatabase file(db);
    EXPECT_EQ(file.queryOne(u"SELECT COUNT(*) FROM roles"_s)->value(0).toInt(), 3);
}

TEST_F(StartUpTest, AGivenDemoPasswordIsNeverPrintedAndTheFilesAreTheOwnersAlone) {
    const QString db = path(u"demo.sqlite"_s);
    ServerProcess server;
    ASSERT_TRUE(server.start({u"--db"_s, db, u"--demo"_s})) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains(u"manager <manager@tarvesk.local>"_s)) << server.output().toStdString();
    // Trimmed, so that a password printed without its surrounding white space would be found as
    // well.
    EXPECT_FALSE(server.output().contains(QString::fromLatin1(kDemoPassword).trimmed()))
        << server.output().toStdString();
    EXPECT_EQ(Backend(server.port()).signIn(demoEmail(u"manager"_s), QString::fromLatin1(kDemoPassword)).status, 200);
    // SQLite keeps the -wal and -shm files beside a database in WAL mode while it is open, so they
    // are checked before the server ends.
    for (const QString& file : {db, db + u"-wal"_s, db + u"-shm"_s}) {
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        // Qt reports a file's rights both for its owner and for the current user, so both pairs
        // are masked out. Mode 0600 leaves nothing; 0644 would leave ReadGroup and ReadOther and
        // fail.
        EXPECT_EQ(
            QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
            QFile::Permissions())
            << file.toStdString();
    }
}

TEST_F(StartUpTest, AnEarlierRunsLooseFilesAreTightenedAtStart) {
    const QString db = path(u"loose.sqlite"_s);
    const QStringList files = {db, db + u"-wal"_s, db + u"-shm"_s};
    const auto loose = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    {
        // Killed, it leaves its journal files behind, made looser by hand or by an older server.
        ServerProcess first;
        ASSERT_TRUE(first.start({u"--db"_s, db})) << first.output().toStdString();
        // kill() and not stop(): when the last connection closes in order, SQLite removes the -wal
        // and -shm files, and there would be nothing left to loosen.
        first.kill();
    }
    for (const QString& file : files) {
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        ASSERT_TRUE(QFile::setPermissions(file, loose));
    }
    // Started on the same three files, now readable by group and others. The rights are read once
    // start() has returned, so the tightening has to be done by then.
    ServerProcess second;
    ASSERT_TRUE(second.start({u"--db"_s, db})) << second.output().toStdString();
    for (const QString& file : files)
        EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions())
            << file.toStdString();
}

TEST_F(StartUpTest, APortInUseIsAStartUpError) {
    const QString db = path(u"s.sqlite"_s);
    ServerProcess first;
    ASSERT_TRUE(first.start({u"--db"_s, db})) << first.output().toStdString();
    ServerProcess second;
    // The second server gets a database of its own, so the port is the only thing the two can
    // clash over. The expected exit code is 1, where bad settings give 2.
    EXPECT_EQ(second.runToEnd({u"--db"_s, path(u"t.sqlite"_s), u"--port"_s, QString::number(first.port())},
                              serverEnvironment()),
              1)
        << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(u"already in use"_s)) << second.output().toStdString();
    // The first server must still answer after the clash. It was started without an updates
    // folder, so 404 is its normal answer here.
    EXPECT_EQ(Backend(first.port()).get("/updates/latest.json").status, 404);
}

class HttpSurfaceTest : public ServerTest {};

TEST_F(HttpSurfaceTest, RequestsOnAKeptAliveConnectionAreAnsweredWithoutDelay) {
    const QString token = backend().tokenOf(u"operator"_s);
    Backend client(server_.port());
    // One connection for all 21 requests: the delay looked for arises between requests on a reused
    // connection and would not show if each opened its own.
    client.keepAlive();
    QList<qint64> times;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(client.rpc("my_access", {}, token).status, 200);
        times.append(timer.nsecsElapsed() / 1000);
    }
    // After sorting, index 21 / 2 = 10 is the median, so up to ten slow requests on a busy machine
    // do not fail the test. The bound of 20,000 microseconds is half of the delay described below.
    std::sort(times.begin(), times.end());
    // Waiting for delayed acknowledgements costs about 40 ms a request.
    EXPECT_LT(times.at(times.size() / 2), 20'000) << "median in microseconds";
}

TEST_F(HttpSurfaceTest, BadRequestsGetJsonErrorsAndChangeNothing) {
    const QString token = backend().tokenOf(u"manager"_s);
    // Counted after the sign-in and before the first bad request, so that only the bad requests
    // could change it.
    const qlonglong opsBefore = opCount();
    struct Case {
        const char* what;
        Answer answer;
        int status;
        QString code;
    };
    // 9 MiB, or 9,437,184 bytes, which the server must refuse by size with 413. The content is no
    // JSON either, so a 400 here would mean that the body had been parsed first.
    const QByteArray huge(9 * 1024 * 1024, 'x');
    // Building this list sends the requests, in order. All of them have been answered before the
    // loop below checks the first.
    const QList<Case> cases = {
        {"unknown path", backend().get("/rest/v2/things", token), 404, u"not_found"_s},
        {"unknown procedure", backend().rpc("drop_everything", {}, token), 404, u"PGRST202"_s},
        {"procedure with GET", backend().get("/rest/v1/rpc/my_access", token), 404, u"not_found"_s},
        {"unknown function", backend().post("/functions/v1/admin-magic", QByteArray(), token), 404, u"NOT_FOUND"_s},
        {"malformed JSON", backend().post("/rest/v1/rpc/my_access", QByteArray("{]"), token), 400, u"PGRST102"_s},
        {"body too large", backend().post("/rest/v1/rpc/apply_changes", huge, token), 413, u"payload_too_large"_s},
        {"unreadable table", backend().get("/rest/v1/access_grants", token), 404, u"42P01"_s},
        {"unknown column", backend().get("/rest/v1/app_settings?select=secret", token), 400, u"42703"_s},
        {"filter other than eq", backend().get("/rest/v1/app_settings?key=like.schema*", token), 400, u"PGRST100"_s},
        {"bad limit", backend().get("/rest/v1/app_settings?limit=-1", token), 400, u"PGRST102"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.what << ": " << c.answer.body.toStdString();
        EXPECT_EQ(c.answer.code(), c.code) << c.what;
        EXPECT_FALSE(c.answer.message().isEmpty()) << c.what;
    }
    EXPECT_EQ(opCount(), opsBefore);
    EXPECT_EQ(backend().rpc("my_access", {}, token).status, 200);  // still serving
}

TEST_F(HttpSurfaceTest, TheSchemaVersionReadSeesLiveRowsOnly) {
    const QString token = backend().tokenOf(u"manager"_s);
    const std::string read = "/rest/v1/app_settings?select=value&key=eq.schema_version&limit=1";
    EXPECT_EQ(backend().get(read, token).json.toArray(), (QJsonArray{QJsonObject{{u"value"_s, 12}}}));
    // The seeded row's id is looked up because the deletion needs it and the test has no fixed
    // value for it.
    const QString seeded = scalar(u"SELECT id FROM app_settings WHERE key = 'schema_version'"_s).toString();
    ASSERT_EQ(backend()
                  .applyChanges({change(u"app_settings"_s, seeded, u"DELETE"_s),
                                 change(u"app_settings"_s, u"v13"_s, u"PUT"_s,
                                        {{u"key"_s, u"schema_version"_s}, {u"value"_s, u"13"_s}})},
                                token)
                  .status,
              200);
    // Both rows have the key schema_version and the read takes one, so a read that counted deleted
    // rows could still return 12. The new value comes back as the text "13", as it was sent, while
    // the seeded one is a number.
    EXPECT_EQ(backend().get(read, token).json.toArray(), (QJsonArray{QJsonObject{{u"value"_s, u"13"_s}}}));
    EXPECT_EQ(backend().get(read, QString()).status, 401);
}

TEST_F(HttpSurfaceTest, ServerTimeAnswersTheServersClockInMilliseconds) {
    // The two readings of the test's own clock enclose the request, and the server runs on the
    // same machine, so its answer must lie between them, ends included.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString token = backend().tokenOf(u"operator"_s);
    const Answer answer = backend().post("/functions/v1/server-time", QByteArray(), token);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonValue now = answer.object().value(u"now_ms"_s);
    // Checked first because toInteger() gives 0 for a value that is not a number, which would hide
    // the real cause behind a failed range check.
    ASSERT_TRUE(now.isDouble());
    EXPECT_GE(now.toInteger(), before);
    EXPECT_LE(now.toInteger(), after);
    // The same valid token, but with the last argument false the request must be refused.
    EXPECT_EQ(backend().post("/functions/v1/server-time", QByteArray(), token, false).status, 401);
}

TEST_F(StartUpTest, TheReleaseManifestIsServedFromTheUpdatesFolderWithoutKeys) {
    const QByteArray manifest = R"({"staff":{"version":"1.4.10","windows":"https://example.org/t.msix"}})";
    QDir(root()).mkdir(u"updates"_s);
    QFile file(path(u"updates/latest.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manifest);
    file.close();

    ServerProcess withFolder;
    ASSERT_TRUE(withFolder.start({u"--db"_s, path(u"a.sqlite"_s), u"--updates"_s, path(u"updates"_s)}));
    // Sent with an empty token. The query must not keep the path from matching, and the body must
    // equal the file byte for byte.
    const Answer answer = Backend(withFolder.port()).get("/updates/latest.json?t=1700000000000", {}, false);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, manifest);
    const auto cache = answer.headers.find("Cache-Control");
    // An assertion that ends the test, since the next line reads through the iterator. With
    // "no-cache" a client has to ask the server again before it reuses a stored manifest, so a new
    // release is not hidden by an old copy.
    ASSERT_NE(cache, answer.headers.end());
    EXPECT_EQ(cache->second, "no-cache");

    // A second server on its own database, started without --updates: the same path must give the
    // ordinary JSON error, not an empty manifest.
    ServerProcess withoutFolder;
    ASSERT_TRUE(withoutFolder.start({u"--db"_s, path(u"b.sqlite"_s)}));
    const Answer missing = Backend(withoutFolder.port()).get("/updates/latest.json", {}, false);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.code(), u"not_found"_s);
}

}  // namespace
}  // namespace tarvesk::test
