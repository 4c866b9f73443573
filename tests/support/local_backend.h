#pragma once

// For client tests: the real tarvesk-server binary on 127.0.0.1 over a copy of the seeded demo plant,
// started as its own process (client programs carry SQLCipher, the server plain SQLite).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>

namespace tarvesk::test {

inline constexpr char kLocalAnonKey[] = "test-anon-key";
inline constexpr char kLocalJwtSecret[] = "test-secret-0123456789-abcdefghijklmnop";
inline constexpr char kLocalPassword[] = "demo pass";

class LocalBackend {
public:
    ~LocalBackend() { stop(); }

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
        return launch(port_);
    }
    bool restart() { return restart(arguments_); }

    // Ends the process the hard way, as a crash or power cut would.
    void kill() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(5000);
        output_ += process_->readAll();
        process_.reset();
    }
    // Freezes the process: connections stay open but nothing is answered.
    void pause() { signal(SIGSTOP); }
    void resume() { signal(SIGCONT); }

    int stop() {
        if (!process_) return -1;
        if (process_->state() != QProcess::NotRunning) {
            resume();
            process_->terminate();
            if (!process_->waitForFinished(10000)) process_->kill();
            process_->waitForFinished(5000);
        }
        output_ += process_->readAll();
        const int code = process_->exitCode();
        process_.reset();
        return code;
    }

    bool isRunning() const { return process_ && process_->state() == QProcess::Running; }
    int port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port_); }
    QString databaseFile() const { return file_; }
    QString output() const { return QString::fromUtf8(output_); }

private:
    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVESK_SERVER_JWT_SECRET"), QString::fromLatin1(kLocalJwtSecret));
        env.insert(QStringLiteral("TARVESK_SERVER_ANON_KEY"), QString::fromLatin1(kLocalAnonKey));
        env.insert(QStringLiteral("TARVESK_SERVER_DEMO_PASSWORD"), QString::fromLatin1(kLocalPassword));
        return env;
    }

    static QString binary() { return qEnvironmentVariable("TARVESK_BIN_DIR") + QStringLiteral("/tarvesk-server"); }

    // Starts the binary and waits for its "listening on" line; the line's port is the one to use.
    static std::unique_ptr<QProcess> run(const QStringList& arguments, int& port, QByteArray& output) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProcessEnvironment(environment());
        process->start(binary(), arguments);
        if (!process->waitForStarted(10000)) return nullptr;
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            process->waitForReadyRead(200);
            seen += process->readAll();
            const qsizetype at = seen.indexOf("listening on http://127.0.0.1:");
            const qsizetype end = at >= 0 ? seen.indexOf('\n', at) : -1;
            if (end > at) {
                const qsizetype colon = seen.lastIndexOf(':', end);
                port = seen.mid(colon + 1, end - colon - 1).trimmed().toInt();
                output += seen;
                return process;
            }
            if (process->state() == QProcess::NotRunning) break;
        }
        output += seen + process->readAll();
        return nullptr;
    }

    bool launch(int port) {
        QStringList arguments{QStringLiteral("--db"), file_, QStringLiteral("--port"), QString::number(port)};
        arguments += arguments_;
        // A port just given up may take a moment to be free again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            process_ = run(arguments, port_, output_);
            if (process_) return true;
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }

    void signal(int number) {
        if (process_ && process_->state() == QProcess::Running) ::kill(pid_t(process_->processId()), number);
    }

    // The demo plant, seeded once per test program by the server itself.
    static QString seededTemplate() {
        static QTemporaryDir dir;
        static const QString file = [] {
            const QString path = dir.filePath(QStringLiteral("seeded.sqlite"));
            int port = 0;
            QByteArray output;
            std::unique_ptr<QProcess> seeding =
                run({QStringLiteral("--db"), path, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--demo")},
                    port, output);
            if (!seeding) return QString();
            seeding->terminate();
            seeding->waitForFinished(10000);
            return path;
        }();
        return file;
    }

    std::unique_ptr<QProcess> process_;
    QString file_;
    QStringList arguments_;
    QByteArray output_;
    int port_ = 0;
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
