#include "server/sync_service.h"

#include "server/bucket_log.h"
#include "server/store.h"

#include <QDateTime>

#include <iostream>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kWindowPeriod = std::chrono::minutes(1);

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

SyncSession::SyncSession(Store& store, AuthService& auth, Caller caller, QByteArray authorization, SyncRequest request,
                         std::chrono::milliseconds keepAliveInterval)
    : store_(store),
      auth_(auth),
      caller_(std::move(caller)),
      authorization_(std::move(authorization)),
      keepAliveInterval_(keepAliveInterval),
      stream_(store.path(), store.schema(), caller_.userId, std::move(request)),
      keepAliveDue_(std::chrono::steady_clock::now()) {}

std::optional<QByteArray> SyncSession::next() {
    const ChangeSignal& changes = store_.changes();
    for (;;) {
        if (stream_.inRound()) return stream_.nextLine();
        if (ended_ || cancelled_ || changes.isClosed()) return std::nullopt;

        const qint64 secondsLeft = caller_.expiresAt - nowSeconds();
        if (secondsLeft <= 0) {
            ended_ = true;
            return SyncStream::keepAliveLine(0);
        }
        const std::uint64_t generation = changes.generation();
        if (!looked_ || generation != seen_) {
            looked_ = true;
            seen_ = generation;
            // Nothing more reaches a session that was signed out or banned meanwhile.
            if (!auth_.authenticate(authorization_).caller) {
                ended_ = true;
                return SyncStream::keepAliveLine(0);
            }
            if (stream_.beginRound()) continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= keepAliveDue_) {
            keepAliveDue_ = now + keepAliveInterval_;
            if (!auth_.authenticate(authorization_).caller) {
                // Signed out or banned meanwhile: the device must fetch new credentials.
                ended_ = true;
                return SyncStream::keepAliveLine(0);
            }
            return SyncStream::keepAliveLine(secondsLeft);
        }
        const auto expiry = now + std::chrono::seconds(secondsLeft);
        changes.waitUntil(seen_, std::min(keepAliveDue_, expiry));
    }
}

SyncService::SyncService(Store& store, AuthService& auth, qint64 historyWindowMs,
                         std::chrono::milliseconds keepAliveInterval)
    : store_(store),
      auth_(auth),
      historyWindowMs_(historyWindowMs),
      keepAliveInterval_(keepAliveInterval) {}

SyncService::~SyncService() { stop(); }

void SyncService::applyWindow() {
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - historyWindowMs_;
    store_.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        BucketLog(db).applyCutoff(store_.schema(), cutoff);
        transaction.commit();
        return 0;
    });
}

void SyncService::start() {
    applyWindow();
    windowThread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, kWindowPeriod, [this] { return stopping_; })) {
            lock.unlock();
            try {
                applyWindow();
            } catch (const std::exception& error) {
                std::cerr << "history window: " << error.what() << std::endl;
            }
            lock.lock();
        }
    });
}

void SyncService::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    store_.changes().close();
    if (windowThread_.joinable()) windowThread_.join();
}

std::shared_ptr<SyncSession> SyncService::open(const Caller& caller, QByteArray authorization, SyncRequest request) {
    auto session = std::make_shared<SyncSession>(store_, auth_, caller, std::move(authorization), std::move(request),
                                                 keepAliveInterval_);
    bool evicted = false;
    {
        const std::lock_guard lock(streamsMutex_);
        QList<std::weak_ptr<SyncSession>>& open = streams_[caller.userId];
        open.removeIf([](const std::weak_ptr<SyncSession>& stream) { return stream.expired(); });
        while (open.size() >= kStreamsPerUser) {
            if (const std::shared_ptr<SyncSession> oldest = open.takeFirst().lock()) {
                oldest->cancel();
                evicted = true;
            }
        }
        open.append(session);
    }
    // Wakes the waiting streams, so the cancelled one ends now.
    if (evicted) store_.changes().bump();
    return session;
}

qint64 SyncService::createWriteCheckpoint(const Caller& caller, const QString& clientId) {
    return store_.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        db.run(
            u"INSERT INTO sync_write_checkpoints (user_id, client_id, checkpoint) VALUES (?, ?, 1)"
            " ON CONFLICT (user_id, client_id) DO UPDATE SET checkpoint = checkpoint + 1"_s,
            {caller.userId, clientId});
        const qint64 checkpoint =
            db.queryOne(u"SELECT checkpoint FROM sync_write_checkpoints WHERE user_id = ? AND client_id = ?"_s,
                        {caller.userId, clientId})
                ->value(0)
                .toLongLong();
        transaction.commit();
        return checkpoint;
    });
}

}  // namespace tarvesk::server
