/*
 * Feeds devices the changes of the bucket log and looks after that log in the background. A
 * session is pulled through next(): it drains the round its SyncStream has open, then sleeps on
 * the store's change signal until the log moves, a keep-alive falls due or the token expires. The
 * service keeps only weak references to sessions, per user, to cancel the oldest when a user has
 * too many. Sessions and compaction meet in the device positions: a checkpoint is held there
 * before its lines go out, and the held positions are written to the database before each
 * compaction.
 */
#include "server/sync_service.h"

#include "server/bucket_compactor.h"
#include "server/bucket_log.h"
#include "server/store.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <iostream>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kWindowPeriod = std::chrono::minutes(1);
constexpr auto kCompactionPeriod = std::chrono::minutes(15);

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// User "u1" with client "c7" gives "u1/c7", so two users with the same client id stay apart.
// Without a client id the key is empty.
QString deviceKey(const Caller& caller, const QString& clientId) {
    return clientId.isEmpty() ? QString() : caller.userId + u'/' + clientId;
}

}  // namespace

// The order of the members matters: device_ reads caller and request.clientId before caller_ and
// stream_ move them away. keepAliveDue_ starts at the present, so the first pass with no round to
// send writes a keep-alive at once.
SyncSession::SyncSession(Store& store, AuthService& auth, DevicePositions& positions, Caller caller,
                         QByteArray authorization, SyncRequest request, std::chrono::milliseconds keepAliveInterval)
    : store_(store),
      auth_(auth),
      positions_(positions),
      device_(deviceKey(caller, request.clientId)),
      caller_(std::move(caller)),
      authorization_(std::move(authorization)),
      keepAliveInterval_(keepAliveInterval),
      stream_(store.path(), store.schema(), caller_.userId, std::move(request)),
      keepAliveDue_(std::chrono::steady_clock::now()) {}

std::optional<QByteArray> SyncSession::next() {
    const ChangeSignal& changes = store_.changes();
    for (;;) {
        // Comes before the checks for an end, so a round once begun runs on to its completing
        // line; cancelling, closing and expiry take effect between rounds.
        if (stream_.inRound()) return stream_.nextLine();
        if (ended_ || cancelled_ || changes.isClosed()) return std::nullopt;

        const qint64 secondsLeft = caller_.expiresAt - nowSeconds();
        if (secondsLeft <= 0) {
            ended_ = true;
            return SyncStream::keepAliveLine(0);
        }
        // Read before the log is. A change that lands during beginRound() then leaves a generation
        // other than seen_, and the next pass looks again; read afterwards, it would hide that
        // change.
        const std::uint64_t generation = changes.generation();
        // looked_ forces the first look even if the generation still equals the initial seen_ of
        // 0.
        if (!looked_ || generation != seen_) {
            looked_ = true;
            seen_ = generation;
            // Nothing more reaches a session that was signed out or banned meanwhile.
            if (!auth_.authenticate(authorization_).caller) {
                ended_ = true;
                return SyncStream::keepAliveLine(0);
            }
            if (stream_.beginRound()) {
                // The device may resume from this checkpoint once it has it.
                positions_.hold(device_, stream_.checkpoint());
                continue;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= keepAliveDue_) {
            // Counted from now and not from the missed due time, so a long round is not followed
            // by a burst of keep-alives.
            keepAliveDue_ = now + keepAliveInterval_;
            if (!auth_.authenticate(authorization_).caller) {
                // Signed out or banned meanwhile: the device must fetch new credentials.
                ended_ = true;
                return SyncStream::keepAliveLine(0);
            }
            return SyncStream::keepAliveLine(secondsLeft);
        }
        // With 5 seconds left on the token and a keep-alive due in 12, the wait ends after 5 and
        // the next pass finds the token expired.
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

// Destroying a std::thread that is still joinable terminates the program, so the upkeep thread is
// joined first.
SyncService::~SyncService() { stop(); }

void SyncService::applyWindow() {
    // The cutoff moves with the clock, so it has to be applied again even when nothing was
    // written.
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - historyWindowMs_;
    store_.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        BucketLog(db).applyCutoff(store_.schema(), cutoff);
        transaction.commit();
        return 0;
    });
}

QList<qint64> SyncService::persistPositions() {
    return store_.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        const QList<qint64> positions = positions_.persist(db, QDateTime::currentMSecsSinceEpoch());
        transaction.commit();
        return positions;
    });
}

void SyncService::compact() {
    const QList<qint64> held = persistPositions();
    QElapsedTimer timer;
    timer.start();
    const BucketCompactor::Result result = BucketCompactor(store_, held).run();
    if (result.opsAfter != result.opsBefore)
        std::cout << "bucket log compacted: " << result.opsBefore << " operations to " << result.opsAfter << " in "
                  << timer.elapsed() << " ms" << std::endl;
}

void SyncService::requestCompaction() {
    {
        // Set under the mutex so that the upkeep thread cannot test the flag and then miss the
        // wake-up. Requests made before it wakes merge into one run.
        const std::lock_guard lock(mutex_);
        compactionWanted_ = true;
    }
    wake_.notify_all();
}

void SyncService::upkeep() {
    using Clock = std::chrono::steady_clock;
    // A full period away, because start() has just applied the window itself.
    Clock::time_point windowDue = Clock::now() + kWindowPeriod;
    Clock::time_point compactionDue = Clock::now() + kCompactionPeriod;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_until(lock, std::min(windowDue, compactionDue), [this] { return stopping_ || compactionWanted_; });
        if (stopping_) return;
        const Clock::time_point now = Clock::now();
        const bool window = now >= windowDue;
        const bool compaction = compactionWanted_ || now >= compactionDue;
        // Cleared before the work starts: a request made during a compaction sets it again and
        // gets a run of its own.
        compactionWanted_ = false;
        // The due times move on before the work, so a run that fails waits for its next turn
        // instead of repeating at once.
        if (window) windowDue = now + kWindowPeriod;
        if (compaction) compactionDue = now + kCompactionPeriod;
        // Released during the work, so requestCompaction() does not block behind a running
        // compaction.
        lock.unlock();
        // An exception that left the thread's function would end the process. Two separate blocks
        // let compaction run even when the window failed.
        try {
            if (window) applyWindow();
        } catch (const std::exception& error) {
            std::cerr << "history window: " << error.what() << std::endl;
        }
        try {
            if (compaction) compact();
        } catch (const std::exception& error) {
            std::cerr << "bucket log compaction: " << error.what() << std::endl;
        }
        lock.lock();
    }
}

void SyncService::start() {
    // Runs on the caller's thread: if it throws, the caller gets the error and no thread is
    // started.
    applyWindow();
    upkeepThread_ = std::thread([this] { upkeep(); });
}

void SyncService::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    store_.changes().close();
    // Not joinable when start() never ran or an earlier stop() has already joined it.
    if (upkeepThread_.joinable()) upkeepThread_.join();
    try {
        // Comes after the join, so no compaction of the upkeep thread is persisting positions at
        // the same time.
        persistPositions();  // kept for after the restart
    } catch (const std::exception& error) {
        std::cerr << "device positions: " << error.what() << std::endl;
    }
}

std::shared_ptr<SyncSession> SyncService::open(const Caller& caller, QByteArray authorization, SyncRequest request) {
    // Where the device stands now: what it resumes from if this stream ends early.
    for (const qint64 after : request.after) positions_.hold(deviceKey(caller, request.clientId), after);
    auto session = std::make_shared<SyncSession>(store_, auth_, positions_, caller, std::move(authorization),
                                                 std::move(request), keepAliveInterval_);
    bool evicted = false;
    {
        const std::lock_guard lock(streamsMutex_);
        QList<std::weak_ptr<SyncSession>>& open = streams_[caller.userId];
        // Streams that are already gone must not count towards the limit.
        open.removeIf([](const std::weak_ptr<SyncSession>& stream) { return stream.expired(); });
        // With 8 live streams the oldest is dropped, 7 stay and the new one makes 8 again.
        while (open.size() >= kStreamsPerUser) {
            // Can still be empty: the last owner may have let go since the expired entries were
            // removed.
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
        // The row was written just above in the same transaction, so the result is dereferenced
        // without a test. The first call for a user and client answers 1, the next 2.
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
