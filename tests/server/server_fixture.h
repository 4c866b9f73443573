#pragma once

// Starts the real tarvesk-server binary on 127.0.0.1 with a free port and talks HTTP to it.

#include "server/demo_seed.h"
#include "server/sql_database.h"
#include "server/store.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarvesk::test {

inline constexpr char kAnonKey[] = "test-anon-key";
inline constexpr char kJwtSecret[] = "test-secret-0123456789-abcdefghijklmnop";
inline constexpr char kDemoPassword[] = " demo pass ";

inline QString demoEmail(const QString& user) { return user + QStringLiteral("@tarvesk.local"); }

// The environment the server needs, with the test's secret and keys.
inline QProcessEnvironment serverEnvironment() { return serverEnvironment(kJwtSecret, kAnonKey, kDemoPassword); }

// One server process on a free port (a --port among the arguments replaces it); stopped when the object goes.
class ServerProcess {
public:
    // Starts the binary with `arguments` and waits for its "listening on" line. False when it exited
    // first or took too long; output() then says why.
    bool start(const QStringList& arguments, const QProcessEnvironment& env = serverEnvironment()) {
        return binary_.start(0, arguments, env);
    }
    // Ends the process; returns its exit code.
    int stop() { return binary_.stop(); }
    // Runs the binary to its end (for start-up failures); returns its exit code.
    int runToEnd(const QStringList& arguments, const QProcessEnvironment& env) {
        return binary_.runToEnd(0, arguments, env);
    }

    // Ends the process the hard way, leaving its journal files behind.
    void kill() { binary_.kill(); }

    int port() const { return binary_.port(); }
    QString output() const { return binary_.output(); }
    qint64 processId() const { return binary_.processId(); }

private:
    ServerBinary binary_;
};

// One HTTP answer: status (0 when no answer came) and the body, decoded when it is JSON.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonValue json;
    httplib::Headers headers;

    QJsonObject object() const { return json.toObject(); }
    QString code() const { return json.toObject().value(QStringLiteral("code")).toString(); }
    QString message() const { return json.toObject().value(QStringLiteral("message")).toString(); }
};

// A blocking client that speaks to the server like the application does.
class Backend {
public:
    // `from` is the loopback address the client connects from (127.0.0.1 unless given), so that a test
    // can play several machines.
    explicit Backend(int port, const std::string& from = {})
        : client_("127.0.0.1", port) {
        client_.set_connection_timeout(10);
        client_.set_read_timeout(30);
        client_.set_write_timeout(30);
        if (!from.empty()) {
            client_.set_socket_options([from](socket_t sock) {
                sockaddr_in local{};
                local.sin_family = AF_INET;
                inet_pton(AF_INET, from.c_str(), &local.sin_addr);
                ::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local);
            });
        }
    }

    // Keeps one connection for every request, sending without delay, as the application's client does.
    void keepAlive() {
        client_.set_keep_alive(true);
        client_.set_tcp_nodelay(true);
    }

    Answer post(const std::string& path, const QByteArray& body, const QString& token = {}, bool withKey = true) {
        return answer(client_.Post(path.c_str(), headers(token, withKey), body.toStdString(), "application/json"));
    }
    Answer post(const std::string& path, const QJsonObject& body, const QString& token = {}, bool withKey = true) {
        return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact), token, withKey);
    }
    Answer get(const std::string& path, const QString& token = {}, bool withKey = true) {
        return answer(client_.Get(path.c_str(), headers(token, withKey)));
    }

    Answer signIn(const QString& email, const QString& password) {
        return post("/auth/v1/token?grant_type=password",
                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    }
    Answer refresh(const QString& refreshToken) {
        return post("/auth/v1/token?grant_type=refresh_token",
                    QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
    }
    // The access token of a demo user; fails the test when sign-in fails.
    QString tokenOf(const QString& user) {
        const Answer answer = signIn(demoEmail(user), QString::fromLatin1(kDemoPassword));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.object().value(QStringLiteral("access_token")).toString();
    }
    Answer rpc(const std::string& name, const QJsonObject& body, const QString& token) {
        return post("/rest/v1/rpc/" + name, body, token);
    }
    Answer applyChanges(const QJsonArray& changes, const QString& token) {
        return rpc("apply_changes", QJsonObject{{QStringLiteral("changes"), changes}}, token);
    }

private:
    static httplib::Headers headers(const QString& token, bool withKey) {
        httplib::Headers h;
        if (withKey) h.emplace("apikey", kAnonKey);
        if (!token.isEmpty()) h.emplace("Authorization", "Bearer " + token.toStdString());
        return h;
    }
    static Answer answer(const httplib::Result& result) {
        Answer a;
        if (!result) return a;
        a.status = result->status;
        a.body = QByteArray::fromStdString(result->body);
        a.headers = result->headers;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(a.body, &error);
        if (error.error == QJsonParseError::NoError)
            a.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return a;
    }

    httplib::Client client_;
};

// One change of an apply_changes list.
inline QJsonObject change(const QString& table, const QString& id, const QString& op, const QJsonObject& data = {}) {
    return {{QStringLiteral("table"), table},
            {QStringLiteral("id"), id},
            {QStringLiteral("op"), op},
            {QStringLiteral("data"), data}};
}

// A fixture with a running server over a copy of a seeded demo plant (seeded once per program, through
// the server's own seed code), a client, and direct reads of the server's file.
class ServerTest : public TempDirTest {
protected:
    // The demo users' passwords are stored at the hash's lowest cost, which a check reads from the stored
    // hash, so signing in takes no time; a fixture whose tests are about the check's cost keeps the real one.
    virtual bool realPasswordCost() const { return false; }

    void SetUp() override {
        const QString file = path(QStringLiteral("server.sqlite"));
        ASSERT_TRUE(QFile::copy(realPasswordCost() ? seededTemplate() : cheapTemplate(), file));
        ASSERT_TRUE(server_.start({QStringLiteral("--db"), file})) << server_.output().toStdString();
        backend_ = std::make_unique<Backend>(server_.port());
    }

    Backend& backend() { return *backend_; }
    QString databaseFile() { return path(QStringLiteral("server.sqlite")); }

    // Runs a statement on the server's file (the server keeps running; SQLite shares the file).
    QList<server::SqlRow> query(const QString& sql, const QVariantList& args = {}) {
        server::SqlDatabase db(databaseFile());
        return db.query(sql, args);
    }
    QVariant scalar(const QString& sql, const QVariantList& args = {}) {
        const auto rows = query(sql, args);
        return rows.isEmpty() ? QVariant() : rows.first().value(0);
    }
    QString userId(const QString& user) {
        return scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {demoEmail(user)}).toString();
    }
    qlonglong opCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops")).toLongLong(); }
    QString machineId(const QString& code) {
        return scalar(QStringLiteral("SELECT id FROM machines WHERE code = ?"), {code}).toString();
    }

    ServerProcess server_;

private:
    static QString seededTemplate() {
        static QTemporaryDir dir;
        static const QString file = [] {
            const QString path = dir.filePath(QStringLiteral("seeded.sqlite"));
            if (sodium_init() < 0) return QString();
            server::Store store(path);
            server::DemoSeed::run(store, QString::fromLatin1(kDemoPassword));
            return path;
        }();
        return file;
    }
    // The same plant with the demo passwords stored at the lowest cost.
    static QString cheapTemplate() {
        static QTemporaryDir dir;
        static const QString file = [] {
            const QString path = dir.filePath(QStringLiteral("cheap.sqlite"));
            if (!QFile::copy(seededTemplate(), path)) return QString();
            const QByteArray password(kDemoPassword);
            char hash[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_MIN,
                                  crypto_pwhash_MEMLIMIT_MIN) != 0)
                return QString();
            server::SqlDatabase db(path);
            db.run(QStringLiteral("UPDATE auth_users SET password_hash = ?"), {QString::fromLatin1(hash)});
            return path;
        }();
        return file;
    }

    std::unique_ptr<Backend> backend_;
};

// The same with the demo manager signed in.
class ManagerServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        manager_ = backend().tokenOf(QStringLiteral("manager"));
    }

    QString manager_;  // the manager's access token
};

}  // namespace tarvesk::test
