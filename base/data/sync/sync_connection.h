#pragma once

#include "base/core/utils/wake_signal.h"
#include "base/data/services/http_client.h"
#include "base/data/sync/sync_connector.h"
#include "base/data/sync/watch_handle.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace tarvesk {

class SyncDatabase;

// A line received from the sync stream: a part of a piece read from the stream, shared with the other
// lines cut from that piece rather than copied out of it.
struct StreamLine {
    QByteArray piece;
    qsizetype from = 0;
    qsizetype size = 0;

    QByteArrayView bytes() const { return QByteArrayView(piece).sliced(from, size); }
};

// Timings of the replication client's network half.
struct SyncOptions {
    int retryDelayMs = 1000;  // first wait after a failure; doubles up to maxRetryDelayMs
    // Low, so that a device is back within seconds of an outage's end; with a tenth of jitter either way.
    int maxRetryDelayMs = 3000;
    int uploadThrottleMs = 1000;   // least time between two upload rounds
    int requestTimeoutMs = 30000;  // opening the stream, write checkpoints
    int streamIdleMs = 60000;      // an open stream silent this long is dead (the service keeps it alive)
    int maxQueuedLines = 32;       // received lines waiting for the extension before reading pauses
};

// The replication client's network half for one connection: the download loop drives the extension's
// state machine (powersync_control) over the sync service's stream POST /sync/stream, passing each
// newline-delimited line in as it arrives and acting on every instruction it answers (status, log lines,
// credentials, closing, completed sync); it reconnects with back-off after a dropped stream or an
// expired token, and at once when another request to the backend succeeds meanwhile. The upload loop hands the connector one queued transaction at a time, retries with
// back-off after a failure, and once the queue is empty asks for a write checkpoint so that the next
// applied checkpoint includes the uploads. Both loops run on the UI thread and wait by awaiting; the
// extension calls they make run on the database's own thread.
class SyncConnection : public QObject {
    Q_OBJECT

public:
    SyncConnection(SyncDatabase& database, SyncConnector& connector, QJsonObject parameters, SyncOptions options = {},
                   QObject* parent = nullptr);
    ~SyncConnection() override;

    // Starts both loops; returns at once.
    void start();
    // Ends both loops and waits for them: the stream is closed, a running upload completes first.
    QCoro::Task<void> stop();
    bool isRunning() const { return running_ > 0; }

    // Asks the upload loop for a round (also done on every change of the queue).
    void triggerUpload();

    // Where the time of this connection went, for measuring the driver against the extension.
    struct Stats {
        qint64 controlNs = 0;  // inside powersync_control calls, on the database thread
        qint64 lines = 0;      // stream lines passed in
        qint64 lineBytes = 0;
        qint64 operations = 0;    // bucket operations in the data lines
        int peakQueuedLines = 0;  // the most received lines that waited at once
    };
    const Stats& stats() const { return stats_; }

signals:
    void stopRequested();

private:
    struct Event {
        enum class Kind { Established, Line, End, Command };
        Kind kind = Kind::Line;
        QByteArray data;  // the command's name
        QString failure;  // for End: why the stream ended, empty when it ended cleanly
        int status = 0;   // for End: the HTTP status
        StreamLine line;  // for Line
    };

    QCoro::Task<void> downloadLoop();
    // One stream; true when the next one should follow at once.
    QCoro::Task<bool> iteration();
    QCoro::Task<void> openStream(const QJsonObject& request);
    void closeStream();
    // Moves received lines from the reply into the queue while the queue has room.
    void readStream();
    QCoro::Task<Event> nextEvent();
    void push(Event event);
    // Acts on the instructions an extension call answered; true when the stream must close.
    bool handle(const QJsonArray& instructions, bool* hideDisconnect = nullptr);
    QCoro::Task<QJsonArray> control(const QString& op, const QVariant& payload = {});
    void markDisconnected();

    QCoro::Task<void> uploadLoop();
    QCoro::Task<void> uploadAll();
    // After the queue ran empty: a write checkpoint as the extension's target. True when one was set.
    QCoro::Task<bool> updateLocalTarget();
    QCoro::Task<QByteArray> get(const QString& path);

    QCoro::Task<SyncCredentials> credentials();
    QCoro::Task<void> prefetchCredentials();
    // Waits ms, or less when stopping; with wakeOnSuccess also less once any request of the HTTP client
    // succeeds (the backend is back).
    QCoro::Task<void> sleep(int ms, bool wakeOnSuccess = false);
    int backoff(int failures) const;

    SyncDatabase& database_;
    SyncConnector& connector_;
    const QJsonObject parameters_;
    const SyncOptions options_;
    WatchHandle queueWatch_;

    bool stopping_ = false;
    int running_ = 0;
    bool connected_ = false;
    bool uploadPending_ = false;
    bool inIteration_ = false;
    std::optional<SyncCredentials> credentials_;
    std::optional<QJsonObject> core_;

    HttpReply reply_;
    QByteArray buffer_;         // the piece last read from the reply, with the unfinished line before it
    qsizetype bufferFrom_ = 0;  // where the next line starts in buffer_
    int queuedLines_ = 0;
    qsizetype queuedBytes_ = 0;  // the bytes of the queued lines
    std::optional<Event> streamEnd_;  // the stream ended; queued once its lines are
    bool established_ = false;
    std::deque<Event> events_;
    Stats stats_;
    WakeSignal eventQueued_;
    WakeSignal uploadWanted_;
    WakeSignal loopEnded_;
};

}  // namespace tarvesk
