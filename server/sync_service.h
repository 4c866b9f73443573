#pragma once

#include "server/auth_service.h"
#include "server/sync_stream.h"

#include <QByteArray>

#include <QHash>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvesk::server {

class Store;

// One device's open stream: the lines to write, one chunk at a time, waiting in between for the file
// to change. Keep-alives carry the token's remaining life; each one checks the token again, and the
// stream ends once the token has expired or its session ended.
class SyncSession {
public:
    SyncSession(Store& store, AuthService& auth, Caller caller, QByteArray authorization, SyncRequest request,
                std::chrono::milliseconds keepAliveInterval);

    // Blocks until there is something to write; nothing once the stream is over.
    std::optional<QByteArray> next();
    // Ends the stream at its next line (the user opened too many). Any thread.
    void cancel() { cancelled_ = true; }

private:
    Store& store_;
    AuthService& auth_;
    const Caller caller_;
    const QByteArray authorization_;
    const std::chrono::milliseconds keepAliveInterval_;
    SyncStream stream_;
    bool looked_ = false;
    std::uint64_t seen_ = 0;
    std::chrono::steady_clock::time_point keepAliveDue_;
    bool ended_ = false;
    std::atomic<bool> cancelled_ = false;
};

// The sync service: stream sessions, write checkpoints and the history window, which a thread of its
// own applies at start and then every minute.
class SyncService {
public:
    SyncService(Store& store, AuthService& auth, qint64 historyWindowMs,
                std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(15));
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    void start();
    // Ends every open stream and the window thread.
    void stop();

    // A user's devices hold at most this many streams: opening another ends the user's oldest, which
    // is most likely one whose device went away without closing it.
    static constexpr qsizetype kStreamsPerUser = 8;

    std::shared_ptr<SyncSession> open(const Caller& caller, QByteArray authorization, SyncRequest request);

    // A new write checkpoint for the user's device: a counter per user and client that only grows. The
    // device's stream carries it in the first checkpoint that includes everything written before it.
    qint64 createWriteCheckpoint(const Caller& caller, const QString& clientId);

private:
    void applyWindow();

    Store& store_;
    AuthService& auth_;
    const qint64 historyWindowMs_;
    const std::chrono::milliseconds keepAliveInterval_;
    std::thread windowThread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::mutex streamsMutex_;
    QHash<QString, QList<std::weak_ptr<SyncSession>>> streams_;  // per user, oldest first
};

}  // namespace tarvesk::server
