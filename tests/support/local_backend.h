#pragma once

// For client tests: the real tarvesk-server binary on 127.0.0.1 over a copy of the seeded demo plant,
// started as its own process (client programs carry SQLCipher, the server plain SQLite).

#include "base/core/memory_secure_store.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "tests/support/async.h"
#include "tests/support/server_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

namespace tarvesk::test {

inline constexpr char kLocalAnonKey[] = "test-anon-key";
inline constexpr char kLocalJwtSecret[] = "test-secret-0123456789-abcdefghijklmnop";
inline constexpr char kLocalPassword[] = "demo pass";
// kLocalPassword hashed at the lowest cost the hash allows (8 KiB, one pass). A check reads the cost from
// the stored hash, so the demo users sign in at once; no test here is about what a check costs.
inline constexpr char kLocalPasswordCheapHash[] =
    "$argon2id$v=19$m=8,t=1,p=1$hKl0scsyUj6K+fLJvIaUSw$MAsQwRzy+KKfggrHDvgweYY24sxN/H3JYA0NMahhgmw";

class LocalBackend {
public:
    static QString email(const QString& user) { return user + QStringLiteral("@tarvesk.local"); }
    static QString password() { return QString::fromLatin1(kLocalPassword); }

    // Copies the seeded demo plant to `databaseFile` and starts a server over it on a free port.
    bool start(const QString& databaseFile, const QStringList& arguments = {}) {
        if (!QFile::exists(databaseFile) && !QFile::copy(seededTemplate(), databaseFile)) return false;
        file_ = databaseFile;
        arguments_ = arguments;
        return launch(0);
    }

    // Stops the running server (if any) and starts it again on the same file and port.
    bool restart(const QStringList& arguments) {
        stop();
        arguments_ = arguments;
        return launch(process_.port());
    }
    bool restart() { return restart(arguments_); }

    // Ends the process the hard way, as a crash or power cut would.
    void kill() { process_.kill(); }
    // Freezes the process: connections stay open but nothing is answered.
    void pause() { process_.pause(); }
    void resume() { process_.resume(); }

    int stop() { return process_.stop(); }

    bool isRunning() const { return process_.isRunning(); }
    int port() const { return process_.port(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port()); }
    QString databaseFile() const { return file_; }
    QString output() const { return process_.output(); }

private:
    static QProcessEnvironment environment() {
        return serverEnvironment(kLocalJwtSecret, kLocalAnonKey, kLocalPassword);
    }

    bool launch(int port) {
        const QStringList arguments = QStringList{QStringLiteral("--db"), file_} + arguments_;
        // A port just given up may take a moment to be free again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (process_.start(port, arguments, environment())) return true;
            process_.stop();
            spin(250);
        }
        return false;
    }

    // The demo plant, seeded once per test program by the server itself.
    static QString seededTemplate() {
        static QTemporaryDir dir;
        static const QString file = [] {
            const QString path = dir.filePath(QStringLiteral("seeded.sqlite"));
            ServerBinary seeding;
            const QStringList arguments{QStringLiteral("--db"), path, QStringLiteral("--demo")};
            if (!seeding.start(0, arguments, environment())) return QString();
            seeding.stop();
            SqliteConnection(path).execute(QStringLiteral("UPDATE auth_users SET password_hash = ?"),
                                           {QString::fromLatin1(kLocalPasswordCheapHash)});
            return path;
        }();
        return file;
    }

    ServerBinary process_;
    QString file_;
    QStringList arguments_;
};

// Signs the client in, waiting for the answer under the application's own time limit: the password
// check takes as long as the machine's load makes it, and a test's shorter limit is for the calls it
// tests, so it holds again afterwards.
inline BackendSession signInPatiently(BackendClient& client, const QString& email, const QString& password) {
    const int testLimit = client.timeoutMs();
    client.setTimeoutMs(BackendClient::kDefaultTimeoutMs);
    const BackendSession session = test::await(client.signInWithPassword(email, password));
    client.setTimeoutMs(testLimit);
    return session;
}

// A backend client signed in as a demo user of the local backend, its session kept in a secure store
// under `key`: the client's own in-memory store, or one the test shares. `timeoutMs` holds after the
// sign-in.
struct SignedInClient {
    SignedInClient(const QString& url, const QString& user, SecureStore& sharedStore, const QString& key,
                   int timeoutMs = BackendClient::kDefaultTimeoutMs)
        : storage(sharedStore, key),
          client(QUrl(url), QString::fromLatin1(kLocalAnonKey), storage) {
        client.setTimeoutMs(timeoutMs);
        test::await(client.initialize());
        signInPatiently(client, LocalBackend::email(user), LocalBackend::password());
    }
    SignedInClient(const QString& url, const QString& user, const QString& key,
                   int timeoutMs = BackendClient::kDefaultTimeoutMs)
        : SignedInClient(url, user, ownStore, key, timeoutMs) {}

    MemorySecureStore ownStore;  // unused when the store is shared
    SecureSessionStorage storage;
    BackendClient client;
};

// A server that accepts connections and never answers, for time-outs.
class SilentServer {
public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) socket->setParent(&server_);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(server_.serverPort()); }

private:
    QTcpServer server_;
};

// An address where nothing listens.
inline QString closedUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

}  // namespace tarvesk::test
