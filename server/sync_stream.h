#pragma once

#include "server/sql_database.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk::server {

class ServerSchema;

// What a device asks for when it opens its stream.
struct SyncRequest {
    QString clientId;
    QHash<QString, qint64> after;  // per bucket, the last operation the device holds
    bool allHistory = false;       // the connection parameter "history" is "all"

    // Throws ApiError (400) for a body that is not a stream request.
    static SyncRequest parse(const QJsonObject& body);
};

// The lines of one device's stream, read from the bucket log on a connection of its own. Each round
// is read inside one read transaction, so a checkpoint, its checksums and its data are one consistent
// state of the file: a "checkpoint" line (the first round) or a "checkpoint_diff" line, then "data"
// lines with the operations the device lacks, then "checkpoint_complete". Lines are JSON ending in '\n'.
// Compacted operations go out as they are stored: MOVEs with their checksum, a bucket's leading CLEAR.
class SyncStream {
public:
    // Operations per data line: big enough to keep the device's per-line cost low, small enough that one
    // line is applied quickly.
    static constexpr int kOpsPerLine = 1000;

    SyncStream(const QString& databasePath, const ServerSchema& schema, QString userId, SyncRequest request);
    ~SyncStream();
    SyncStream(const SyncStream&) = delete;
    SyncStream& operator=(const SyncStream&) = delete;

    // Looks at the file; when anything the device receives changed since the last round (or this is
    // the first), starts a round and returns true.
    bool beginRound();
    bool inRound() const { return inRound_; }
    // The next line of the round; the last one completes the checkpoint and ends the round.
    QByteArray nextLine();

    static QByteArray keepAliveLine(qint64 secondsLeft);

    // The checkpoint of the current or last round.
    qint64 checkpoint() const { return checkpoint_; }

private:
    struct BucketState {
        qint64 lastOpId = 0;
        qint64 checksum = 0;
        qint64 count = 0;
        bool operator==(const BucketState&) const = default;
    };
    struct Cursor {
        QString bucket;
        qint64 after = 0;
        qint64 upTo = 0;
        bool clearFirst = false;  // the bucket is sent again from its start
    };

    Cursor cursorFor(const QString& bucket, qint64 after, qint64 upTo);
    QByteArray dataLine(Cursor& cursor);
    void endSnapshot();
    static void appendBucket(QByteArray& out, const QString& name, const BucketState& state);

    SqlDatabase db_;
    const ServerSchema& schema_;
    const QString userId_;
    SyncRequest request_;

    bool started_ = false;
    QHash<QString, BucketState> sent_;  // the checksums the device was last given
    QHash<QString, qint64> after_;
    std::optional<qint64> writeCheckpoint_;

    bool inRound_ = false;
    bool inSnapshot_ = false;
    qint64 checkpoint_ = 0;
    QList<QByteArray> pending_;
    QList<Cursor> cursors_;
};

}  // namespace tarvesk::server
