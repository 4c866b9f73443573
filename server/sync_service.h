#pragma once

#include "server/auth_service.h"
#include "server/device_positions.h"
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
    SyncSession(Store& store, AuthService& auth, DevicePositions& positions, Caller caller, QByteArray authorization,
                SyncRequest request, std::chrono::milliseconds keepAliveInterval);

    // Blocks until there is something to write; nothing once the stream is over.
    std::optional<QByteArray> next();
    // Ends the stream at its next line (the user opened too many). Any thread.
    void cancel() { cancelled_ = true; }

private:
    Store& store_;
    AuthService& auth_;
    DevicePositions& positions_;
    const QString device_;  // the key of its positions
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

// The sync service: stream sessions, write checkpoints, and the upkeep of the bucket log on a thread of
// its own: the history window, applied at start and then every minute, and compaction, every quarter
// of an hour and when asked (after a large import).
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

    // A call with at least this many changes is a large import: compaction follows it.
    static constexpr qsizetype kLargeImportChanges = 1000;
    // Asks the upkeep thread to compact the bucket log now; returns at once.
    void requestCompaction();

private:
    void applyWindow();
    // Writes the devices' held positions inside a transaction of its own; answers every position kept.
    QList<qint64> persistPositions();
    void compact();
    void upkeep();

    Store& store_;
    AuthService& auth_;
    const qint64 historyWindowMs_;
    const std::chrono::milliseconds keepAliveInterval_;
    std::thread upkeepThread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool compactionWanted_ = false;
    DevicePositions positions_;
    std::mutex streamsMutex_;
    QHash<QString, QList<std::weak_ptr<SyncSession>>> streams_;  // per user, oldest first
};

}  // namespace tarvesk::server
