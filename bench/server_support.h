#pragma once

// What the server's benchmarks share: the keys the server starts with, the seeded demo plant each run
// copies, and the line that says whether a figure met its aim.

#include "server/demo_seed.h"
#include "server/store.h"
#include "tests/support/server_process.h"

#include <sodium.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace tarvesk::bench {

inline constexpr char kAnonKey[] = "bench-anon-key";
inline constexpr char kJwtSecret[] = "bench-secret-0123456789-abcdefghijklmnop";
inline constexpr char kPassword[] = "bench password";

// The seeded plant, copied for each run, and a server over the copy.
class SeededPlant {
public:
    bool prepare() {
        if (!folder_.isValid() || sodium_init() < 0) return false;
        seeded_ = folder_.filePath(QStringLiteral("seeded.sqlite"));
        server::Store store(seeded_);
        return bool(server::DemoSeed::run(store, QString::fromLatin1(kPassword)));
    }
    // A fresh copy named <name>.sqlite and a server over it; output() says why when it did not start.
    bool start(const QString& name) {
        file_ = folder_.filePath(name + QStringLiteral(".sqlite"));
        QFile::remove(file_);
        if (!QFile::copy(seeded_, file_)) return false;
        process_ = std::make_unique<test::ServerBinary>();
        return process_->start(0, {QStringLiteral("--db"), file_},
                               test::serverEnvironment(kJwtSecret, kAnonKey, kPassword));
    }
    void stop() { process_.reset(); }
    int port() const { return process_->port(); }
    qint64 pid() const { return process_->processId(); }
    QString output() const { return process_ ? process_->output() : QString(); }
    const QString& seeded() const { return seeded_; }
    const QString& file() const { return file_; }

private:
    QTemporaryDir folder_;
    QString seeded_;
    QString file_;
    std::unique_ptr<test::ServerBinary> process_;
};

// Prints whether the aim was met and gives the program's exit status.
inline int reportAim(const char* aim, bool met) {
    std::printf("  aim (%s): %s\n", aim, met ? "met" : "MISSED");
    return met ? 0 : 1;
}

}  // namespace tarvesk::bench
