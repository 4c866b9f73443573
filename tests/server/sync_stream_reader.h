#pragma once

// Opens the server's sync stream from a thread of its own and hands over its lines one by one; a model
// of a device's buckets checks the checksums the way the client extension does.

#include <httplib.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvesk::test {

class StreamReader {
public:
    StreamReader(int port, const QString& token, const QJsonObject& body)
        : client_("127.0.0.1", port) {
        client_.set_read_timeout(60);
        thread_ = std::thread([this, token, body] {
            httplib::Request request;
            request.method = "POST";
            request.path = "/sync/stream";
            if (!token.isEmpty()) request.headers.emplace("Authorization", "Token " + token.toStdString());
            request.headers.emplace("Content-Type", "application/json");
            request.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
            request.response_handler = [this](const httplib::Response& response) {
                const std::lock_guard lock(mutex_);
                status_ = response.status;
                return true;
            };
            request.content_receiver = [this](const char* data, size_t length, uint64_t, uint64_t) {
                const std::lock_guard lock(mutex_);
                buffer_.append(data, qsizetype(length));
                for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
                    lines_.push_back(buffer_.left(end));
                    buffer_.remove(0, end + 1);
                }
                arrived_.notify_all();
                return true;
            };
            const httplib::Result result = client_.send(request);
            const std::lock_guard lock(mutex_);
            if (result && status_ == 0) status_ = result->status;
            if (result && status_ != 200) errorBody_ = QByteArray::fromStdString(result->body);
            ended_ = true;
            arrived_.notify_all();
        });
    }
    ~StreamReader() {
        client_.stop();
        thread_.join();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The next line, or nothing when the stream ended or the time ran out.
    std::optional<QJsonObject> next(int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !lines_.empty() || ended_; });
        if (lines_.empty()) return std::nullopt;
        const QByteArray line = lines_.front();
        lines_.pop_front();
        return QJsonDocument::fromJson(line).object();
    }

    // Waits for the stream to end; false when it is still open after the time.
    bool waitForEnd(int timeoutMs) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
    }

    int status() {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return status_ != 0 || ended_; });
        return status_;
    }
    QByteArray errorBody() {
        const std::lock_guard lock(mutex_);
        return errorBody_;
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    QByteArray buffer_;
    std::deque<QByteArray> lines_;
    QByteArray errorBody_;
    int status_ = 0;
    bool ended_ = false;
};

// One checkpoint round: its checkpoint or diff line, the operations of its data lines and its end.
struct Round {
    QJsonObject checkpoint;  // the inner object of "checkpoint" or "checkpoint_diff"
    bool diff = false;
    QList<std::pair<QString, QJsonObject>> ops;  // bucket, operation
    QString completedAt;                         // checkpoint_complete's last_op_id
    QList<QJsonObject> keepAlives;

    QList<QJsonObject> opsOf(const QString& table) const {
        QList<QJsonObject> found;
        for (const auto& [bucket, op] : ops)
            if (op.value(QStringLiteral("object_type")).toString() == table) found.append(op);
        return found;
    }
    QJsonObject dataOf(const QJsonObject& op) const {
        return QJsonDocument::fromJson(op.value(QStringLiteral("data")).toString().toUtf8()).object();
    }
};

// Reads at most `lines` more lines of a round into `round`, keep-alives collected; stops early once its
// checkpoint_complete came (round.completedAt is then set). False when the stream ended or went quiet.
inline bool readLines(StreamReader& reader, Round& round, int lines, int timeoutMs = 5000) {
    for (int n = 0; n < lines && round.completedAt.isEmpty(); ++n) {
        const std::optional<QJsonObject> line = reader.next(timeoutMs);
        if (!line) return false;
        if (line->contains(QStringLiteral("token_expires_in"))) {
            round.keepAlives.append(*line);
        } else if (line->contains(QStringLiteral("checkpoint")) || line->contains(QStringLiteral("checkpoint_diff"))) {
            round.diff = line->contains(QStringLiteral("checkpoint_diff"));
            round.checkpoint =
                line->value(round.diff ? QStringLiteral("checkpoint_diff") : QStringLiteral("checkpoint")).toObject();
        } else if (line->contains(QStringLiteral("data"))) {
            const QJsonObject data = line->value(QStringLiteral("data")).toObject();
            for (const QJsonValue& op : data.value(QStringLiteral("data")).toArray())
                round.ops.append({data.value(QStringLiteral("bucket")).toString(), op.toObject()});
        } else if (line->contains(QStringLiteral("checkpoint_complete")) && !round.checkpoint.isEmpty()) {
            round.completedAt = line->value(QStringLiteral("checkpoint_complete"))
                                    .toObject()
                                    .value(QStringLiteral("last_op_id"))
                                    .toString();
        }
    }
    return true;
}

// Reads lines up to the next checkpoint_complete; keep-alives in between are collected. Nothing when
// the stream ended or went quiet first.
inline std::optional<Round> readRound(StreamReader& reader, int timeoutMs = 5000) {
    Round round;
    while (round.completedAt.isEmpty())
        if (!readLines(reader, round, 1, timeoutMs)) return std::nullopt;
    return round;
}

// What a device holds per bucket: the sum of the checksums it received, their count, and its rows.
class DeviceModel {
public:
    struct Bucket {
        quint32 checksum = 0;
        qint64 count = 0;
        qint64 lastOpId = 0;               // of the last operation received
        QHash<QString, QJsonObject> rows;  // "table/id" -> data
    };

    // Counts are only informational in the protocol, and a compacted log serves fewer operations than a
    // device that followed along received: tests of compaction check checksums alone.
    bool checkCounts = true;

    // Applies a round; returns the buckets whose checksum or count disagrees with the checkpoint's.
    QStringList apply(const Round& round) {
        const QString listKey = round.diff ? QStringLiteral("updated_buckets") : QStringLiteral("buckets");
        QHash<QString, QJsonObject> announced;
        for (const QJsonValue& entry : round.checkpoint.value(listKey).toArray())
            announced.insert(entry.toObject().value(QStringLiteral("bucket")).toString(), entry.toObject());
        if (!round.diff) {
            for (auto it = buckets_.begin(); it != buckets_.end();)
                it = announced.contains(it.key()) ? std::next(it) : buckets_.erase(it);
        }
        for (const QJsonValue& removed : round.checkpoint.value(QStringLiteral("removed_buckets")).toArray())
            buckets_.remove(removed.toString());
        for (auto it = announced.constBegin(); it != announced.constEnd(); ++it) buckets_[it.key()];
        applyOps(round.ops);
        QStringList wrong;
        for (auto it = announced.constBegin(); it != announced.constEnd(); ++it) {
            const Bucket bucket = buckets_.value(it.key());
            if (bucket.checksum != quint32(it->value(QStringLiteral("checksum")).toInteger()) ||
                (checkCounts && bucket.count != it->value(QStringLiteral("count")).toInteger()))
                wrong.append(it.key());
        }
        return wrong;
    }

    // Applies operations as they arrive, before their checkpoint completes.
    void applyOps(const QList<std::pair<QString, QJsonObject>>& ops) {
        for (const auto& [name, op] : ops) {
            Bucket& bucket = buckets_[name];
            const quint32 checksum = quint32(op.value(QStringLiteral("checksum")).toInteger());
            const QString kind = op.value(QStringLiteral("op")).toString();
            bucket.lastOpId = op.value(QStringLiteral("op_id")).toString().toLongLong();
            if (kind == QStringLiteral("CLEAR")) {
                // Everything held of the bucket goes; its checksum starts from the CLEAR's.
                bucket.rows.clear();
                bucket.checksum = checksum;
                bucket.count = 1;
                continue;
            }
            bucket.checksum += checksum;
            ++bucket.count;
            const QString key = op.value(QStringLiteral("object_type")).toString() + u'/' +
                                op.value(QStringLiteral("object_id")).toString();
            if (kind == QStringLiteral("PUT"))
                bucket.rows.insert(
                    key, QJsonDocument::fromJson(op.value(QStringLiteral("data")).toString().toUtf8()).object());
            else if (kind == QStringLiteral("REMOVE"))
                bucket.rows.remove(key);
        }
    }

    QStringList bucketNames() const { return buckets_.keys(); }
    Bucket bucket(const QString& name) const { return buckets_.value(name); }
    // The row as the device sees it: present in any bucket.
    std::optional<QJsonObject> row(const QString& table, const QString& id) const {
        for (const Bucket& bucket : buckets_)
            if (const auto found = bucket.rows.constFind(table + u'/' + id); found != bucket.rows.constEnd())
                return *found;
        return std::nullopt;
    }
    qsizetype rowCount(const QString& table) const {
        qsizetype n = 0;
        for (const Bucket& bucket : buckets_)
            for (auto it = bucket.rows.constBegin(); it != bucket.rows.constEnd(); ++it)
                if (it.key().startsWith(table + u'/')) ++n;
        return n;
    }
    // The request body of a device resuming from what it holds: `lastOpId` for every bucket, or, when
    // empty, each bucket's last operation received (a device whose round broke off).
    QJsonObject resumeRequest(const QString& clientId, const QString& lastOpId,
                              const QJsonObject& parameters = {}) const {
        QJsonArray buckets;
        for (auto it = buckets_.constBegin(); it != buckets_.constEnd(); ++it) {
            const QString after = lastOpId.isEmpty() ? QString::number(it->lastOpId) : lastOpId;
            buckets.append(QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("after"), after}});
        }
        return {{QStringLiteral("client_id"), clientId},
                {QStringLiteral("buckets"), buckets},
                {QStringLiteral("parameters"), parameters}};
    }

private:
    QHash<QString, Bucket> buckets_;
};

inline QJsonObject streamRequest(const QString& clientId, const QJsonObject& parameters = {}) {
    return {{QStringLiteral("client_id"), clientId},
            {QStringLiteral("buckets"), QJsonArray{}},
            {QStringLiteral("parameters"), parameters}};
}

}  // namespace tarvesk::test
