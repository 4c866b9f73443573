#include "base/data/sync/sync_connection.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/data/sync/crud_completion.h"
#include "base/data/sync/sync_database.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

// The extension's own log lines, under the data layer's category. Its debug lines (one per checkpoint)
// only when asked for: QT_LOGGING_RULES="tarvesk.data.extension.debug=true".
Q_LOGGING_CATEGORY(lcExtension, "tarvesk.data.extension", QtInfoMsg)

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTarget = u"target_checkpoint_request_id"_s;

// Back-pressure on the stream: the reply buffers at most this many bytes.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// The most bytes of lines passed to the extension in one transaction: more saves few commits, but the
// lines being applied then add to those waiting in memory.
constexpr qsizetype kMostBatchBytes = 1024 * 1024;
// The most bytes of received lines waiting for the extension, whatever their number: a count alone lets
// long lines pile up. Freed on this thread while the extension's own peak is on its thread, they would
// only add to it.
constexpr qsizetype kMostQueuedBytes = 2 * 1024 * 1024;
// The most bytes read from the reply in one piece: a piece lives as long as any line cut from it.
constexpr qint64 kMostReadBytes = 256 * 1024;
// A line shares the piece it was read in only when it is at least this part of it.
constexpr qsizetype kMostSharedPieceShare = 8;

QString joinedUrl(const QString& endpoint, const QString& path) {
    QString base = endpoint;
    while (base.endsWith(u'/')) base.chop(1);
    return base + path;
}

}  // namespace

SyncConnection::SyncConnection(SyncDatabase& database, SyncConnector& connector, QJsonObject parameters,
                               SyncOptions options, QObject* parent)
    : QObject(parent),
      database_(database),
      connector_(connector),
      parameters_(std::move(parameters)),
      options_(options) {}

SyncConnection::~SyncConnection() { closeStream(); }

void SyncConnection::start() {
    if (running_ > 0) return;
    stopping_ = false;
    uploadPending_ = true;
    queueWatch_ = database_.watch(u"SELECT 1 FROM ps_crud LIMIT 1"_s, {}, {u"ps_crud"_s},
                                  [this](const SqlRows&) { triggerUpload(); });
    downloadLoop();
    uploadLoop();
}

QCoro::Task<void> SyncConnection::stop() {
    queueWatch_.cancel();
    if (running_ == 0) {
        markDisconnected();
        co_return;
    }
    stopping_ = true;
    closeStream();
    emit stopRequested();
    push(Event{Event::Kind::End, {}, {}, 0, {}});
    triggerUpload();
    QPointer<SyncConnection> self(this);
    while (self && running_ > 0) co_await loopEnded_.wait();
    if (self) markDisconnected();
}

void SyncConnection::triggerUpload() {
    uploadPending_ = true;
    uploadWanted_.notify();
}

int SyncConnection::backoff(int failures) const {
    qint64 delay = options_.retryDelayMs;
    for (int i = 0; i < failures && delay < options_.maxRetryDelayMs; ++i) delay *= 2;
    delay = std::min<qint64>(delay, options_.maxRetryDelayMs);
    // A tenth either way, so that devices cut off together do not come back together.
    const double jitter = 0.9 + 0.2 * QRandomGenerator::global()->generateDouble();
    return int(double(delay) * jitter);
}

QCoro::Task<void> SyncConnection::sleep(int ms, bool wakeOnSuccess) {
    if (stopping_) co_return;
    QTimer timer;
    timer.setSingleShot(true);
    const QMetaObject::Connection wake =
        connect(this, &SyncConnection::stopRequested, &timer, [&timer] { timer.start(0); });
    QMetaObject::Connection back;
    if (wakeOnSuccess)
        back = connect(&connector_.http().successes(), &HttpSuccesses::answered, &timer, [&timer] { timer.start(0); });
    timer.start(std::max(ms, 0));
    co_await timer;
    disconnect(wake);
    if (back) disconnect(back);
}

// ---- download ------------------------------------------------------------------------------------

QCoro::Task<void> SyncConnection::downloadLoop() {
    ++running_;
    QPointer<SyncConnection> self(this);
    int failures = 0;
    while (!stopping_) {
        bool immediate = false;
        bool connectedBefore = false;
        std::exception_ptr failure;
        try {
            immediate = co_await iteration();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        connectedBefore = established_;
        if (stopping_) break;
        if (connectedBefore) failures = 0;
        // Once per outage: retried every few seconds, a device offline for a day would fill its log.
        if (failure && failures == 0) logSwallowed(lcData, "The sync stream", failure);
        if (immediate && !failure) continue;
        markDisconnected();
        co_await sleep(backoff(failures++), true);
        if (!self) co_return;
    }
    markDisconnected();
    --running_;
    loopEnded_.notify();
}

QCoro::Task<QJsonArray> SyncConnection::control(const QString& op, const QVariant& payload) {
    const SyncDatabase::ControlAnswer answer = co_await database_.timedControl(op, payload);
    stats_.controlNs += answer.insideNs;
    co_return QJsonDocument::fromJson(answer.text.toUtf8()).array();
}

QCoro::Task<bool> SyncConnection::iteration() {
    events_.clear();
    queuedLines_ = 0;
    queuedBytes_ = 0;
    established_ = false;
    inIteration_ = true;
    const QJsonObject startOptions{{u"parameters"_s, parameters_}, {u"checkpoint_mode"_s, u"legacy"_s}};
    const QString startPayload = QString::fromUtf8(QJsonDocument(startOptions).toJson(QJsonDocument::Compact));
    const QJsonArray started = co_await control(u"start"_s, startPayload);

    std::optional<QJsonObject> request;
    bool closed = false;
    for (const QJsonValue& value : started) {
        const QJsonObject instruction = value.toObject();
        if (instruction.contains(u"EstablishSyncStream"_s)) {
            request = instruction.value(u"EstablishSyncStream"_s).toObject().value(u"request"_s).toObject();
        } else if (instruction.contains(u"CloseSyncStream"_s)) {
            closed = true;
        } else {
            handle(QJsonArray{instruction});
        }
    }

    bool hideDisconnect = false;
    std::exception_ptr failure;
    if (request && !closed) {
        try {
            co_await openStream(*request);
            bool hadLine = false;
            for (bool open = true; open && !stopping_;) {
                const Event event = co_await nextEvent();
                if (stopping_) break;
                switch (event.kind) {
                case Event::Kind::Established: {
                    const QJsonArray answer = co_await control(u"connection"_s, u"established"_s);
                    open = !handle(answer, &hideDisconnect);
                    break;
                }
                case Event::Kind::Line: {
                    if (!hadLine) {
                        // Changes made while offline go up once the service answers.
                        hadLine = true;
                        triggerUpload();
                    }
                    // The lines waiting behind this one go in with it.
                    QList<StreamLine> lines{event.line};
                    qsizetype batchBytes = event.line.size;
                    while (!events_.empty() && events_.front().kind == Event::Kind::Line &&
                           batchBytes + events_.front().line.size <= kMostBatchBytes) {
                        batchBytes += events_.front().line.size;
                        queuedBytes_ -= events_.front().line.size;
                        lines.append(std::move(events_.front().line));
                        events_.pop_front();
                        --queuedLines_;
                    }
                    if (lines.size() > 1) readStream();
                    for (const StreamLine& line : std::as_const(lines)) {
                        ++stats_.lines;
                        stats_.lineBytes += line.size;
                        // Each operation has one op_id key; row data inside it is an escaped JSON text.
                        if (line.bytes().startsWith("{\"data\":"))
                            stats_.operations += line.bytes().count("{\"op_id\":");
                    }
                    const SyncDatabase::LineAnswers answered = co_await database_.controlLines(std::move(lines));
                    stats_.controlNs += answered.insideNs;
                    for (const QJsonArray& answer : answered.answers) {
                        open = !handle(answer, &hideDisconnect);
                        if (!open) break;
                    }
                    if (answered.failure) std::rethrow_exception(answered.failure);
                    break;
                }
                case Event::Kind::Command: {
                    const QString command = QString::fromUtf8(event.data);
                    const QJsonArray answer = co_await control(command);
                    open = !handle(answer, &hideDisconnect);
                    break;
                }
                case Event::Kind::End: {
                    if (event.status == 401) credentials_.reset();
                    if (established_) {
                        const QJsonArray answer = co_await control(u"connection"_s, u"end"_s);
                        handle(answer, &hideDisconnect);
                    }
                    if (!event.failure.isEmpty()) throw NetworkError(event.failure);
                    open = false;
                    break;
                }
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    closeStream();
    inIteration_ = false;
    // The extension's iteration ends in any case; its closing status still applies.
    const QJsonArray stopped = co_await control(u"stop"_s);
    for (const QJsonValue& value : stopped) {
        const QJsonObject instruction = value.toObject();
        if (!instruction.contains(u"CloseSyncStream"_s) && !instruction.contains(u"EstablishSyncStream"_s))
            handle(QJsonArray{instruction});
    }
    if (failure) std::rethrow_exception(failure);
    co_return hideDisconnect;
}

QCoro::Task<void> SyncConnection::openStream(const QJsonObject& request) {
    const SyncCredentials credentials = co_await this->credentials();
    if (stopping_) co_return;
    HttpRequest http("POST", QUrl(joinedUrl(credentials.endpoint, u"/sync/stream"_s)), u"sync service"_s);
    http.json(QJsonDocument(request).toJson(QJsonDocument::Compact))
        .header("Accept", "application/x-ndjson")
        .header("Authorization", "Token " + credentials.token.toUtf8());
    buffer_.clear();
    bufferFrom_ = 0;
    streamEnd_.reset();
    // Silence longer than this means the stream is dead: the service sends keep-alives.
    // Bounded, so that a stream arriving faster than it is applied waits in the server's send buffer
    // (TCP holds it back) instead of in this process.
    reply_ = connector_.http().open(http, options_.streamIdleMs, kReadBufferBytes);
    QNetworkReply* reply = reply_.get();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == reply_.get()) readStream();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != reply_.get()) return;
        const int code = reply_.status();
        QString failure;
        if (code == 0)
            failure = u"The sync service cannot be reached: "_s + reply->errorString();
        else if (code != 200)
            failure = u"The sync service refused the stream (HTTP "_s + QString::number(code) + u")."_s;
        else if (reply->error() != QNetworkReply::NoError)
            failure = u"The sync stream broke: "_s + reply->errorString();
        streamEnd_ = Event{Event::Kind::End, {}, failure, code, {}};
        readStream();
    });
}

void SyncConnection::readStream() {
    QNetworkReply* reply = reply_.get();
    if (!reply) return;
    const int code = reply_.status();
    if (code != 200) {
        reply->readAll();  // a refusal's body is not read as lines
    } else {
        if (!established_) {
            established_ = true;
            push(Event{Event::Kind::Established, {}, {}, 200, {}});
        }
        // Lines are taken only while few wait; the rest stays in the reply until the loop catches up.
        while (queuedLines_ < options_.maxQueuedLines && queuedBytes_ < kMostQueuedBytes) {
            const qsizetype end = buffer_.indexOf('\n', bufferFrom_);
            if (end < 0) {
                if (reply->bytesAvailable() == 0) break;
                // Only the unfinished line is copied; the lines already cut keep the old piece.
                const qsizetype unfinished = buffer_.size() - bufferFrom_;
                QByteArray next(unfinished + std::min(reply->bytesAvailable(), kMostReadBytes), Qt::Uninitialized);
                std::copy_n(buffer_.constData() + bufferFrom_, unfinished, next.data());
                const qint64 read = reply->read(next.data() + unfinished, next.size() - unfinished);
                next.truncate(unfinished + qsizetype(std::max<qint64>(read, 0)));
                buffer_ = std::move(next);
                bufferFrom_ = 0;
                continue;
            }
            if (end > bufferFrom_) {
                Event event{Event::Kind::Line, {}, {}, 0, StreamLine{buffer_, bufferFrom_, end - bufferFrom_}};
                // A short line is copied, so that waiting lines never hold much more than their own bytes.
                if (event.line.size * kMostSharedPieceShare < buffer_.size())
                    event.line = StreamLine{buffer_.sliced(bufferFrom_, event.line.size), 0, event.line.size};
                queuedBytes_ += event.line.size;
                push(std::move(event));
                ++queuedLines_;
                stats_.peakQueuedLines = std::max(stats_.peakQueuedLines, queuedLines_);
            }
            bufferFrom_ = end + 1;
        }
    }
    // The end comes after every line received before it.
    const bool drained = code != 200 || (reply->bytesAvailable() == 0 && buffer_.indexOf('\n', bufferFrom_) < 0);
    if (streamEnd_ && drained) {
        push(std::move(*streamEnd_));
        streamEnd_.reset();
    }
}

void SyncConnection::closeStream() {
    if (!reply_) return;
    QObject::disconnect(reply_.get(), nullptr, this, nullptr);
    reply_.abort();
}

void SyncConnection::push(Event event) {
    events_.push_back(std::move(event));
    eventQueued_.notify();
}

QCoro::Task<SyncConnection::Event> SyncConnection::nextEvent() {
    QPointer<SyncConnection> self(this);
    while (self && events_.empty()) co_await eventQueued_.wait();
    if (!self) throw StateError(u"The sync connection was closed."_s);
    Event event = std::move(events_.front());
    events_.pop_front();
    if (event.kind == Event::Kind::Line) {
        --queuedLines_;
        queuedBytes_ -= event.line.size;
        readStream();
    }
    co_return event;
}

bool SyncConnection::handle(const QJsonArray& instructions, bool* hideDisconnect) {
    bool close = false;
    for (const QJsonValue& value : instructions) {
        const QJsonObject instruction = value.toObject();
        if (instruction.contains(u"UpdateSyncStatus"_s)) {
            const QJsonObject status =
                instruction.value(u"UpdateSyncStatus"_s).toObject().value(u"status"_s).toObject();
            core_ = status;
            connected_ = status.value(u"connected"_s).toBool();
            database_.applyCoreStatus(status);
        } else if (instruction.contains(u"LogLine"_s)) {
            const QJsonObject log = instruction.value(u"LogLine"_s).toObject();
            const QString severity = log.value(u"severity"_s).toString();
            const QString line = log.value(u"line"_s).toString();
            // A checkpoint waits for the device's own queued changes to upload: the ordinary state of
            // working offline, not a fault.
            const bool ordinary = line.startsWith(u"Could not apply checkpoint due to local data"_s);
            if (severity == u"WARNING"_s && !ordinary)
                qCWarning(lcExtension).noquote() << line;
            else if (severity == u"INFO"_s && !ordinary)
                qCInfo(lcExtension).noquote() << line;
            else
                qCDebug(lcExtension).noquote() << line;
        } else if (instruction.contains(u"FetchCredentials"_s)) {
            credentials_.reset();
            // Soon to expire: fetch new credentials now; the extension then restarts the stream with them.
            if (!instruction.value(u"FetchCredentials"_s).toObject().value(u"did_expire"_s).toBool())
                prefetchCredentials();
        } else if (instruction.contains(u"CloseSyncStream"_s)) {
            if (hideDisconnect)
                *hideDisconnect =
                    instruction.value(u"CloseSyncStream"_s).toObject().value(u"hide_disconnect"_s).toBool();
            close = true;
        } else if (instruction.contains(u"EstablishSyncStream"_s)) {
            throw StateError(u"The sync client asked for a second stream while one is open."_s);
        }
        // FlushFileSystem and DidCompleteSync need nothing here: the status carries the sync time.
    }
    return close;
}

QCoro::Task<void> SyncConnection::prefetchCredentials() {
    QPointer<SyncConnection> self(this);
    try {
        co_await credentials();
    } catch (const std::exception& error) {
        if (self) logSwallowed(lcData, "Fetching new sync credentials", error);
        co_return;
    }
    if (self && inIteration_ && !stopping_) push(Event{Event::Kind::Command, "refreshed_token", {}, 0, {}});
}

QCoro::Task<SyncCredentials> SyncConnection::credentials() {
    if (!credentials_) {
        // A renewal fetched ahead of time can outlive the connection: it stops without waiting for one.
        QPointer<SyncConnection> self(this);
        const std::optional<SyncCredentials> fetched = co_await connector_.fetchCredentials();
        if (!self) throw StateError(u"The sync connection was closed."_s);
        if (!fetched) throw StateError(u"Not signed in: there are no credentials for the sync service."_s);
        credentials_ = fetched;
    }
    const SyncCredentials copy = *credentials_;
    co_return copy;
}

void SyncConnection::markDisconnected() {
    connected_ = false;
    if (!core_) return;
    QJsonObject status = *core_;
    status.insert(u"connected"_s, false);
    status.insert(u"connecting"_s, false);
    status.insert(u"downloading"_s, QJsonValue::Null);
    core_ = status;
    database_.applyCoreStatus(status);
}

// ---- upload --------------------------------------------------------------------------------------

QCoro::Task<void> SyncConnection::uploadLoop() {
    ++running_;
    QPointer<SyncConnection> self(this);
    while (self && !stopping_) {
        uploadPending_ = false;
        co_await uploadAll();
        if (!self) co_return;
        co_await sleep(options_.uploadThrottleMs);
        while (self && !uploadPending_ && !stopping_) co_await uploadWanted_.wait();
    }
    if (!self) co_return;
    --running_;
    loopEnded_.notify();
}

QCoro::Task<void> SyncConnection::uploadAll() {
    QPointer<SyncConnection> self(this);
    std::optional<qint64> checked;
    int failures = 0;
    while (self && !stopping_) {
        std::exception_ptr failure;
        bool done = false;
        try {
            const std::optional<CrudTransaction> next = co_await database_.nextCrudTransaction();
            if (next && !next->entries.isEmpty()) {
                database_.setUploading(true);
                const qint64 first = next->entries.first().clientId;
                if (checked == first)
                    throw StateError(u"Uploaded changes are still queued: the upload did not complete them."_s);
                checked = first;
                co_await connector_.uploadData(database_);
                failures = 0;
            } else {
                database_.setUploading(false);
                const bool targetSet = co_await updateLocalTarget();
                if (targetSet && self && inIteration_)
                    push(Event{Event::Kind::Command, "completed_upload", {}, 0, {}});
                done = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (done) break;
        if (failure) {
            database_.setUploading(false);
            logExpected(lcData, "Upload", failure);
            checked.reset();
            co_await sleep(backoff(failures++));
            if (!self) co_return;
            // Offline: the next round starts once the stream is back.
            if (!connected_) break;
        }
    }
    if (self) database_.setUploading(false);
}

QCoro::Task<bool> SyncConnection::updateLocalTarget() {
    const QVariantList readTarget{kTarget, QVariant()};
    const QString target = co_await database_.writeTransaction([&readTarget](WriteContext& tx) -> QCoro::Task<QString> {
        co_return firstText(tx.getAllNow(kSyncControlSql, readTarget));
    });
    // Only uploads that wait for a write checkpoint of their own need one.
    if (target != kPendingWriteCheckpoint) co_return false;
    const QString sequenceSql = u"SELECT seq FROM sqlite_sequence WHERE name = 'ps_crud'"_s;
    const SqlRows sequence = co_await database_.getAll(sequenceSql);
    const QString before = firstText(sequence);
    const SqlRows client = co_await database_.getAll(u"SELECT powersync_client_id() AS id"_s);
    const QString path =
        u"/write-checkpoint2.json?client_id="_s + QString::fromUtf8(QUrl::toPercentEncoding(firstText(client)));
    const QByteArray answer = co_await get(path);
    const QString checkpoint =
        QJsonDocument::fromJson(answer).object().value(u"data"_s).toObject().value(u"write_checkpoint"_s).toString();
    if (checkpoint.isEmpty()) throw FormatError(u"The sync service's write checkpoint answer holds none."_s);

    co_return co_await database_.writeTransaction(
        [&sequenceSql, &before, &checkpoint](WriteContext& tx) -> QCoro::Task<bool> {
            // Something was queued meanwhile: it needs a write checkpoint of its own after its upload.
            if (!tx.getAllNow(u"SELECT 1 FROM ps_crud LIMIT 1"_s).isEmpty()) co_return false;
            if (firstText(tx.getAllNow(sequenceSql)) != before) co_return false;
            const QVariantList setTarget{kTarget, checkpoint};
            tx.getAllNow(kSyncControlSql, setTarget);
            co_return true;
        });
}

QCoro::Task<QByteArray> SyncConnection::get(const QString& path) {
    const SyncCredentials credentials = co_await this->credentials();
    HttpRequest http("GET", QUrl(joinedUrl(credentials.endpoint, path)), u"sync service"_s);
    http.timeout(options_.requestTimeoutMs)
        .header("Accept", "application/json")
        .header("Authorization", "Token " + credentials.token.toUtf8());
    QPointer<SyncConnection> self(this);
    const HttpAnswer answer = co_await connector_.http().send(http);
    if (!self) throw StateError(u"The sync connection was closed."_s);
    if (answer.status == 401) credentials_.reset();
    if (answer.status != 200) HttpClient::throwRefusal(http, answer.status);
    co_return answer.body;
}

}  // namespace tarvesk
