#pragma once

// One run of the real tarvesk-server binary on 127.0.0.1, for the server's own tests and for client tests
// alike: Qt Core only, since the server's test programs carry neither the client nor its libraries.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <memory>

namespace tarvesk::test {

// The machine's environment plus the server's token secret, anonymous key and demo password.
inline QProcessEnvironment serverEnvironment(const char* jwtSecret, const char* anonKey, const char* demoPassword) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVESK_SERVER_JWT_SECRET"), QString::fromLatin1(jwtSecret));
    env.insert(QStringLiteral("TARVESK_SERVER_ANON_KEY"), QString::fromLatin1(anonKey));
    env.insert(QStringLiteral("TARVESK_SERVER_DEMO_PASSWORD"), QString::fromLatin1(demoPassword));
    return env;
}

// The server process; stopped when the object goes. Its output is kept across runs.
class ServerBinary {
public:
    ServerBinary() = default;
    ServerBinary(const ServerBinary&) = delete;
    ServerBinary& operator=(const ServerBinary&) = delete;
    ~ServerBinary() { stop(); }

    // Starts the binary with "--port <port>" and then `arguments` (a later --port replaces the first; 0
    // picks a free port) and waits for its "listening on" line, whose port is the one to use. A start
    // takes what the machine's load makes it take (seeding hashes passwords), so the wait goes on while
    // the process works or writes. False when it exited first or did neither for kStartStallMs;
    // output() then says why.
    bool start(int port, const QStringList& arguments, const QProcessEnvironment& env) {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setProcessEnvironment(env);
        process_->start(binary(), QStringList{QStringLiteral("--port"), QString::number(port)} + arguments);
        if (!process_->waitForStarted(10000)) return false;
        QByteArray seen;
        QElapsedTimer stalled;
        stalled.start();
        qint64 worked = cpuTicks(process_->processId());
        while (stalled.elapsed() < kStartStallMs) {
            process_->waitForReadyRead(200);
            const QByteArray more = process_->readAll();
            seen += more;
            const qint64 ticks = cpuTicks(process_->processId());
            if (!more.isEmpty() || ticks != worked) {
                worked = ticks;
                stalled.restart();
            }
            const qsizetype at = seen.indexOf("listening on http://127.0.0.1:");
            const qsizetype end = at >= 0 ? seen.indexOf('\n', at) : -1;
            if (end > at) {
                const qsizetype colon = seen.lastIndexOf(':', end);
                port_ = seen.mid(colon + 1, end - colon - 1).trimmed().toInt();
                output_ += seen;
                return port_ > 0;
            }
            if (process_->state() == QProcess::NotRunning) break;
        }
        output_ += seen + process_->readAll();
        return false;
    }

    // Runs the binary to its end (for start-up failures); returns its exit code.
    int runToEnd(int port, const QStringList& arguments, const QProcessEnvironment& env) {
        if (start(port, arguments, env)) return stop();
        if (process_ && process_->state() != QProcess::NotRunning) process_->waitForFinished(10000);
        output_ += process_ ? process_->readAll() : QByteArray();
        return process_ ? process_->exitCode() : -1;
    }

    // Ends the process (a paused one is woken first); returns its exit code, -1 when none ran.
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

    bool isRunning() const { return process_ && process_->state() == QProcess::Running; }
    int port() const { return port_; }
    QString output() const { return QString::fromUtf8(output_); }
    // The running process's id, 0 when none runs.
    qint64 processId() const { return isRunning() ? process_->processId() : 0; }

private:
    static constexpr qint64 kStartStallMs = 30000;

    static QString binary() { return qEnvironmentVariable("TARVESK_BIN_DIR") + QStringLiteral("/tarvesk-server"); }

    // The processor time the process has used (user and system, in clock ticks); -1 when unknown.
    static qint64 cpuTicks(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray line = stat.readAll();
        // The fields after the command's name, from the state (the third): utime is the 14th, stime the 15th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }

    void signal(int number) {
        if (process_ && process_->state() == QProcess::Running) ::kill(pid_t(process_->processId()), number);
    }

    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    int port_ = 0;
};

}  // namespace tarvesk::test
