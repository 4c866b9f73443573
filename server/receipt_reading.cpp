/*
 * Reads receipt photos in the background, one at a time. request() checks the caller and the row,
 * marks the row "processing" and queues its id; the worker thread takes the ids in order, loads
 * and stages the photo, has it read and writes the outcome back to the row. mutex_ guards the
 * queue, the set of taken ids and the stop flag, and is not held while the store is called or a
 * photo is read. recoverInterrupted() belongs before the first request, because it fails rows
 * marked "processing" and deletes staged files without asking whether they are in use.
 */
#include "server/receipt_reading.h"

#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"
#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/row_store.h"
#include "server/store.h"

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <exception>
#include <iostream>
#include <optional>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kImages = u"receipt_images"_s;
// Must keep matching the file name template in readStaged(), or leftovers of a stopped server are
// no longer found.
const QString kStagedPattern = u"read-*.jpg"_s;

// QCoro::waitFor never returns when the task throws: the failure is caught inside a coroutine of its
// own and thrown again here.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& failure) {
    try {
        value = co_await std::move(task);
    } catch (...) {
        // Keeps the exception as a value, so this coroutine itself ends normally and the wait in
        // settled() returns.
        failure = std::current_exception();
    }
}

template <typename T>
T settled(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr failure;
    // Blocks until capture() has ended, so its references to these two locals stay valid.
    // Afterwards either failure is set and thrown, or value holds the result and may be
    // dereferenced.
    QCoro::waitFor(capture(std::move(task), value, failure));
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
}

FunctionRefusal alreadyReading() { return {409, u"already_reading"_s, u"the photo is being read"_s}; }

// Gives a bool because settled() keeps the result in a std::optional, which cannot hold void.
QCoro::Task<bool> closed(PaddleOcrService& reader) {
    co_await reader.close();
    co_return true;
}

QString isoDate(const std::optional<QDate>& day) { return day ? day->toString(Qt::ISODate) : QString(); }

}  // namespace

// worker_ is the last member declared, so the thread starts only when the queue, the mutex and the
// stop flag it uses exist.
ReceiptReadingService::ReceiptReadingService(Store& store, ReceiptBucket bucket, QString stagingFolder, bool enabled,
                                             ReadPhoto read)
    : store_(store),
      bucket_(std::move(bucket)),
      stagingFolder_(std::move(stagingFolder)),
      enabled_(enabled),
      read_(std::move(read)),
      worker_([this] { work(); }) {}

ReceiptReadingService::~ReceiptReadingService() {
    {
        // The flag is set under the mutex so that the worker cannot test it, miss the notification
        // and then sleep for good, which would hang the join.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ReceiptReadingService::recoverInterrupted() {
    QDir staging(stagingFolder_);
    for (const QString& name : staging.entryList({kStagedPattern}, QDir::Files | QDir::Hidden)) staging.remove(name);
    store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        const TableDefinition& table = *store_.schema().table(kImages);
        const QList<SqlRow> stuck =
            db.query(u"SELECT id FROM receipt_images WHERE ocr_status = 'processing' AND deleted_at IS NULL"_s);
        for (const SqlRow& row : stuck) {
            // Written through RowStore rather than as plain SQL, so that devices see the change.
            rows.update(table, row.value(0).toString(),
                        {{u"ocr_status"_s, u"failed"_s},
                         {u"ocr_error"_s, u"reading_interrupted: the server stopped during the reading"_s}});
        }
        rows.flushLog();
        return stuck.size();
    });
}

// The checks and the step to "processing" share one grouped() call, and the update comes after the
// last check, so a refused request leaves the row as it was.
QString ReceiptReadingService::request(const QString& userId, const QJsonObject& body) {
    const QString id = body.value(u"image_id"_s).toString();
    if (!ReceiptBucket::isUuid(id)) throw FunctionRefusal(400, u"invalid_body"_s, u"image_id must be a photo's id"_s);
    const QString status = store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        // A suspended account keeps its role's module_finance; only "core" tells that it is active.
        const QStringList resources = AccessRules(rows, store_.schema()).resources(userId);
        if (!resources.contains(u"core"_s) || !resources.contains(u"module_finance"_s))
            throw FunctionRefusal(403, u"forbidden"_s, u"needs an active account with module_finance"_s);
        const TableDefinition& table = *store_.schema().table(kImages);
        const std::optional<RowValues> row = rows.find(table, id);
        if (!row || !row->value(u"deleted_at"_s).isNull())
            throw FunctionRefusal(404, u"image_not_found"_s, u"no such photo"_s);
        if (row->value(u"upload_status"_s).toString() != u"uploaded"_s)
            throw FunctionRefusal(409, u"image_not_uploaded"_s, u"the photo is not in storage yet"_s);
        const QString stored = row->value(u"ocr_status"_s).toString();
        // isTaken() catches what the row may hide: a device can set "pending" again while the
        // earlier reading is still under way. It locks mutex_ inside grouped(), so calling the
        // store with mutex_ held elsewhere could deadlock.
        if (stored == u"processing"_s || isTaken(id)) throw alreadyReading();
        // Read already, or never asked for: the row holds its outcome, and only the user asks again.
        if (stored != u"pending"_s) return stored;
        // The error of an earlier failed reading is cleared along with the new status.
        rows.update(table, id, {{u"ocr_status"_s, u"processing"_s}, {u"ocr_error"_s, QVariant()}});
        rows.flushLog();
        return u"processing"_s;
    });
    // Nothing is queued for a row that did not ask: one already "done" just answers "done".
    if (status != u"processing"_s) return status;
    {
        // Queued only after grouped() has returned; otherwise the worker might store its outcome
        // first and the "processing" update would then overwrite it.
        const std::lock_guard lock(mutex_);
        // Two requests may pass the check at once while a device's "pending" hides the reading.
        if (!taken_.insert(id).second) throw alreadyReading();
        waiting_.push_back(id);
    }
    wake_.notify_one();
    return status;
}

bool ReceiptReadingService::isTaken(const QString& id) {
    const std::lock_guard lock(mutex_);
    return taken_.contains(id);
}

void ReceiptReadingService::work() {
    for (;;) {
        QString id;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Tested before the queue, so stopping leaves the waiting ids unread instead of
            // working through them.
            if (stopping_) return;
            id = waiting_.front();
            waiting_.pop_front();
        }
        try {
            readOne(id);
        } catch (const std::exception& error) {
            // An exception leaving the thread would end the whole process, so one that readOne()
            // could not store, such as a failing store, is logged and the loop goes on.
            std::cerr << "read-receipt: " << error.what() << std::endl;
        }
        // The id is released only now, after the outcome is written or has failed to be, so a
        // second request cannot start a reading of the same photo in between.
        const std::lock_guard lock(mutex_);
        taken_.erase(id);
    }
}

void ReceiptReadingService::readOne(const QString& id) {
    // The row is loaded afresh, since time may have passed in the queue. The lookup ends before
    // the reading starts, which leaves the store free meanwhile.
    const std::optional<RowValues> row = store_.read([&](SqlDatabase& db) {
        RowStore rows(db);
        return rows.find(*store_.schema().table(kImages), id);
    });
    if (!row) return;
    // Refused here and not in request(), so that the reason lands in the row, where devices see
    // it.
    if (!enabled_) {
        finish(id, u"failed"_s, QVariant(), u"ai_not_configured: reading is turned off on this server"_s);
        return;
    }
    const QString path = row->value(u"storage_path"_s).toString();
    // The path comes from a device: only the photo's own object is read.
    const std::optional<QByteArray> photo = ReceiptBucket::isPhotoPathOf(path, id) ? bucket_.read(path) : std::nullopt;
    if (!photo) {
        finish(id, u"failed"_s, QVariant(), u"image_file_missing: no object at the photo's path"_s);
        return;
    }
    // ReadFailure is itself a std::exception and must be caught first, or its code would be stored
    // behind "ai_error". An empty photo thus gives "ai_empty: no text was found on the photo". If
    // storing "done" throws, the last handler tries to store "failed" instead.
    try {
        const QJsonObject result = readStaged(*photo);
        finish(id, u"done"_s, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)), QVariant());
    } catch (const ReadFailure& failure) {
        finish(id, u"failed"_s, QVariant(), failure.code() + u": "_s + failure.detail());
    } catch (const std::exception& error) {
        finish(id, u"failed"_s, QVariant(), u"ai_error: "_s + QString::fromUtf8(error.what()));
    }
}

// The three columns are written together, so "done" clears an old error and "failed" clears an old
// result.
void ReceiptReadingService::finish(const QString& id, const QString& status, const QVariant& result,
                                   const QVariant& error) {
    store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        rows.update(*store_.schema().table(kImages), id,
                    {{u"ocr_status"_s, status}, {u"ocr_result"_s, result}, {u"ocr_error"_s, error}});
        rows.flushLog();
        return true;
    });
}

QJsonObject ReceiptReadingService::readStaged(const QByteArray& jpeg) const {
    // Checked from the header before the reader decodes it: a few bytes may announce gigabytes.
    if (!ReceiptBucket::isStorablePhoto(jpeg))
        throw ReadFailure(u"image_unreadable"_s, u"the object is no whole JPEG photo within the store's bounds"_s);
    // In the server's own folder, so that a stopped server's next start finds what it left.
    if (!QDir().mkpath(stagingFolder_))
        throw ReadFailure(u"image_file_missing"_s, u"the photo could not be staged for reading"_s);
    // The file is deleted when this object goes out of scope, after read_ has returned or thrown,
    // so a reader must not keep the path for later use.
    QTemporaryFile file(QDir(stagingFolder_).filePath(u"read-XXXXXX.jpg"_s));
    // The reader opens the file by name, so buffered bytes must be written out first.
    if (!file.open() || file.write(jpeg) != jpeg.size() || !file.flush())
        throw ReadFailure(u"image_file_missing"_s, u"the photo could not be staged for reading"_s);
    return read_(file.fileName());
}

QJsonObject ReceiptReadingService::readWithOnDeviceReader(const QString& stagedFile) {
    // One reader per reading: this thread has no event loop of its own between readings.
    PaddleOcrService reader;
    QString text;
    try {
        text = settled(reader.recognize(stagedFile));
    } catch (...) {
        // The reader is closed on this path too before it is destroyed, and the recognition's own
        // exception is then passed on.
        settled(closed(reader));
        throw;
    }
    settled(closed(reader));
    // Text of nothing but white space counts as none, so it ends as a failure and not as an empty
    // entry.
    if (text.trimmed().isEmpty()) throw ReadFailure(u"ai_empty"_s, u"no text was found on the photo"_s);
    const ReceiptDraft draft = ReceiptParser::parse(text);
    QJsonObject entry{
        {u"currency"_s, draft.currency}, {u"reference_no"_s, draft.referenceNo}, {u"category"_s, draft.category}};
    // Amount and date are left out when the parser found none, while the other three keys are
    // present even if empty. The date is written as yyyy-MM-dd.
    if (draft.amount) entry.insert(u"amount"_s, *draft.amount);
    if (draft.date) entry.insert(u"date"_s, isoDate(draft.date));
    // The entries array has exactly one element, however many lines the receipt has; the full text
    // goes along in raw_text.
    return {{u"raw_text"_s, text}, {u"entries"_s, QJsonArray{entry}}};
}

}  // namespace tarvesk::server
