/*
 * Takes a receipt photo from the picked file into storage and back to the screen. Adopting a photo
 * writes its files and then a row in receipt_images; passes work from those rows, not from a list
 * in memory, so an unfinished upload goes on in a later session. The timer, start and the calls
 * that add work all go through pump, which lets one pass run at a time: uploads first, then
 * requests for reading. A permanent refusal keeps a photo out of the passes until it is lifted.
 * Closing sets a flag that both stages check between steps.
 */
#include "receipts/data/receipt_images.h"

#include "base/core/errors/logging.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/models/row_values.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "receipts/data/upload_refusals.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QUuid>

#include <algorithm>

namespace tarvesk {

namespace {

QString notUploadedText() { return QStringLiteral(u"الصورة لم تُرفع بعد من الهاتف الذي التقطها."); }

// The result may be shorter than the rows: one unreadable row is logged and left out, so it cannot
// stop the queue for the others.
QList<ReceiptImageRecord> recordsOf(const SqlRows& rows) {
    QList<ReceiptImageRecord> records;
    for (const SqlRow& row : rows) {
        try {
            records.append(ReceiptImageRecord::fromMap(row));
        } catch (const RecordFormatError& e) {
            logSwallowed(lcData, "Photo queue: a photo row that cannot be read is passed over", e);
        }
    }
    return records;
}

// A photo file of the store, read on a worker: photos run to megabytes and the disk may be slow.
QCoro::Task<std::optional<QByteArray>> readFile(PhotoStore store, QString name) {
    // The closure owns the store and the name, because it runs on another thread while this
    // coroutine is suspended.
    auto read = [store = std::move(store), name = std::move(name)] { return store.read(name); };
    co_return co_await runOffMainThread(std::move(read));
}

// Writes photo files of the store on a worker, in order.
QCoro::Task<void> writeFiles(PhotoStore store, QList<std::pair<QString, QByteArray>> files) {
    auto write = [store = std::move(store), files = std::move(files)] {
        for (const auto& [name, bytes] : files) store.write(name, bytes);
    };
    co_await runOffMainThread(std::move(write));
}

// Drops the oldest cached photos until the cache is within the limit; the photo just written (keep)
// stays and still counts.
void trimCacheOf(const PhotoStore& store, const QString& keep, qint64 limit) {
    QList<PhotoFileEntry> cached = store.list();
    // Only downloaded copies count towards the limit and can be dropped. Thumbnails and photos
    // still to be uploaded have no such prefix, so trimming never touches them.
    cached.removeIf([](const PhotoFileEntry& e) { return !e.name.startsWith(QStringLiteral("cached_")); });
    std::stable_sort(cached.begin(), cached.end(),
                     [](const PhotoFileEntry& a, const PhotoFileEntry& b) { return a.written < b.written; });
    qint64 total = 0;
    for (const PhotoFileEntry& e : cached) total += e.bytes;
    // With a limit of 100 and files of 40, 40 and 50, the last just written, the total is 130;
    // removing the oldest leaves 90 and the loop stops. If the kept file alone is over the limit,
    // the others all go and the total stays above it.
    for (const PhotoFileEntry& e : cached) {
        if (total <= limit) break;
        if (e.name == keep) continue;
        store.remove(e.name);
        total -= e.bytes;
    }
}

// A picked file, read whole on a worker; none when it is too large or cannot be opened.
QCoro::Task<std::optional<QByteArray>> readPicked(QString path) {
    auto read = [path = std::move(path)]() -> std::optional<QByteArray> {
        QFile file(path);
        // The size is checked before opening, so an oversized file is never loaded into memory. A
        // missing file has size 0 and is caught by the failed open instead.
        if (file.size() > PhotoCompressor::kMaxFileBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    };
    co_return co_await runOffMainThread(std::move(read));
}

}  // namespace

namespace {

// The one slot behind current and setCurrent, returned by reference so that it can be replaced. A
// caller that holds a copy of the pointer keeps its queue alive after the slot changes.
std::shared_ptr<ReceiptImages>& runningQueue() {
    static std::shared_ptr<ReceiptImages> queue;
    return queue;
}

}  // namespace

std::shared_ptr<ReceiptImages> ReceiptImages::current() { return runningQueue(); }

void ReceiptImages::setCurrent(std::shared_ptr<ReceiptImages> queue) { runningQueue() = std::move(queue); }

// The backend must not be null, since it is dereferenced here. parts_ is declared before storage_
// and reading_ and so is ready when they are built from it.
ReceiptImages::ReceiptImages(Parts parts)
    : parts_(std::move(parts)),
      storage_(*parts_.backend),
      reading_(*parts_.backend) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_,
                     [this] { runDetached([this] { return pump(); }, "Photo queue"); });
}

ReceiptImages::~ReceiptImages() { *alive_ = false; }

// Serves only the waits between reading requests. Row times come from DateUtilsX::nowMs, so a
// clock given in Parts does not move them.
qint64 ReceiptImages::now() const { return parts_.clock ? parts_.clock() : QDateTime::currentMSecsSinceEpoch(); }

// For ids that come from callers: the methods that use it check the id before building a file name
// or changing a row with it.
void ReceiptImages::requireImageId(const QString& id) const {
    if (!PhotoStore::isImageId(id)) throw ArgumentError(QStringLiteral("Not an image id: ") + id);
}

void ReceiptImages::start(int tickMs) {
    timer_.start(tickMs);
    runDetached([this] { return pump(); }, "Photo queue");
}

QCoro::Task<void> ReceiptImages::close() {
    // Set before waiting, so that new calls to pump return at once and the running stage stops at
    // its next check. Nothing sets it back: a closed queue runs no more passes.
    closed_ = true;
    timer_.stop();
    while (running_) co_await passEnded_.wait();
}

QCoro::Task<void> ReceiptImages::pump() {
    if (closed_) co_return;
    // A caller that arrives during a pass waits for it but starts no other, so work added too late
    // for that pass is left for the next tick or call.
    if (running_) {
        while (running_) co_await passEnded_.wait();
        co_return;
    }
    running_ = true;
    // An exception must not skip the two lines after the catch: with running_ left true, later
    // passes would never start and close would wait forever.
    try {
        co_await run();
    } catch (const std::exception& e) {
        qCDebug(lcData).noquote() << "Photo queue:" << e.what();
    }
    running_ = false;
    passEnded_.notify();
}

QCoro::Task<void> ReceiptImages::run() {
    // Uploads go first because the reading stage takes only rows marked uploaded.
    co_await uploadStage();
    co_await readingStage();
}

QCoro::Task<QList<ReceiptImageRecord>> ReceiptImages::notUploaded() {
    // Covers photos that are waiting, were interrupted or failed, oldest first. Rows made on other
    // devices are included too, so callers must check that the file is here.
    const QVariantList args{toDb(UploadStatus::uploaded)};
    co_return recordsOf(co_await parts_.database.rawQuery(
        QStringLiteral(
            "SELECT * FROM receipt_images WHERE deleted_at IS NULL AND upload_status <> ? ORDER BY created_at"),
        args));
}

QCoro::Task<void> ReceiptImages::setUploadStatus(QString id, UploadStatus status) {
    const QVariantList args{toDb(status), id};
    co_await parts_.database.execute(QStringLiteral("UPDATE receipt_images SET upload_status = ? WHERE id = ?"), args);
}

QCoro::Task<void> ReceiptImages::uploadStage() {
    const QList<ReceiptImageRecord> rows = co_await notUploaded();
    // Rows and refusals are read once for the whole pass; a refusal lifted meanwhile counts from
    // the next pass.
    const QMap<QString, UploadRefusal> refused = co_await UploadRefusals::all(parts_.database);
    for (const ReceiptImageRecord& row : rows) {
        if (closed_) co_return;
        // Only the device that holds the file uploads it; names from other devices are checked first.
        if (!PhotoStore::isImageId(row.id)) continue;
        // A refused photo waits for the user: the same bytes would be refused again.
        if (refused.contains(row.id)) continue;
        // Named: no temporaries inside a co_await (README, coroutines under GCC 12).
        const QString photoName = fullName(row.id);
        const QString thumbName = thumbnailName(row.id);
        const std::optional<QByteArray> photo = co_await readFile(parts_.store, photoName);
        if (closed_) co_return;
        // No file here means that another device holds the photo, so its row is left as it is.
        if (!photo) continue;
        bool failed = false;
        int refusal = 0;
        try {
            // A status is written only when it changes: offline, a waiting photo stays "failed" and
            // queues no writes pass after pass.
            if (row.uploadStatus != UploadStatus::uploading && row.uploadStatus != UploadStatus::failed) {
                // For example, a "local" row whose upload fails is written "uploading" and then
                // "failed"; later failures write nothing, and a success writes "uploaded".
                co_await setUploadStatus(row.id, UploadStatus::uploading);
            }
            const std::optional<QByteArray> thumb = co_await readFile(parts_.store, thumbName);
            // The thumbnail goes before the photo, and the row is marked only after both, so
            // "uploaded" is not announced while either is still being sent. Without a local
            // thumbnail the photo goes alone.
            if (row.thumbnailStoragePath && !row.thumbnailStoragePath->isEmpty() && thumb) {
                co_await storage_.upload(*row.thumbnailStoragePath, *thumb);
            }
            co_await storage_.upload(row.storagePath, *photo);
            if (closed_) co_return;  // stays as it is; the next session sends it again
            co_await setUploadStatus(row.id, UploadStatus::uploaded);
            // Removed only after the row says uploaded: until then full can serve the photo from
            // this file alone. The thumbnail stays, which spares a download.
            parts_.store.remove(fullName(row.id));
        } catch (const BackendRefusal& e) {
            qCDebug(lcData).noquote() << "Photo upload refused:" << e.status() << e.message();
            // Kept for the check after the catch blocks; failures of the other kind leave it at 0.
            refusal = e.status();
            failed = true;
        } catch (const AppError& e) {
            qCDebug(lcData).noquote() << "Photo upload failed, will retry:" << e.message();
            failed = true;
        }
        // A photo that failed before stays "failed" without a new write until an upload succeeds.
        if (failed && !closed_ && row.uploadStatus != UploadStatus::failed) {
            co_await setUploadStatus(row.id, UploadStatus::failed);
        }
        if (failed && !closed_ && UploadRefusals::isPermanent(refusal)) {
            // From the next pass on, this entry makes the stage skip the photo until retryUpload
            // removes it.
            const UploadRefusal kept{.status = refusal, .dropped = false};
            co_await UploadRefusals::write(parts_.database, row.id, kept);
        }
    }
}

QCoro::Task<void> ReceiptImages::readingStage() {
    // A row whose own change still waits in the upload queue is passed over without starting its wait:
    // the backend cannot know yet that the photo is uploaded and would refuse the request, and the
    // photo would then wait two minutes for nothing. The next pass asks once the change is sent.
    const QVariantList args{toDb(OcrStatus::pending), toDb(UploadStatus::uploaded)};
    // A photo already tied to a receipt that is not deleted is passed over, even if its reading is
    // still pending.
    const QList<ReceiptImageRecord> rows = recordsOf(co_await parts_.database.rawQuery(
        QStringLiteral("SELECT i.* FROM receipt_images i WHERE i.deleted_at IS NULL AND i.ocr_status = ? AND "
                       "i.upload_status = ? AND NOT EXISTS (SELECT 1 FROM expenses_receipts r WHERE r.image_id = "
                       "i.id AND r.deleted_at IS NULL) AND NOT EXISTS (SELECT 1 FROM ps_crud c WHERE "
                       "json_extract(c.data, '$.type') = 'receipt_images' AND json_extract(c.data, '$.id') = i.id) "
                       "ORDER BY i.created_at"),
        args));
    for (const ReceiptImageRecord& row : rows) {
        if (closed_) co_return;
        if (!PhotoStore::isImageId(row.id)) continue;
        // Another user's photo is read from here only if its thumbnail is on this device, whether
        // taken here or downloaded by thumbnail.
        const bool eligible = row.createdBy == parts_.userId || parts_.store.contains(thumbnailName(row.id));
        if (!eligible) continue;
        const auto wait = nextReadAt_.constFind(row.id);
        if (wait != nextReadAt_.constEnd() && now() < *wait) continue;
        // Set before the request, so it holds whether the request succeeds or fails. Asked at 0
        // ms, a photo still pending is passed over until 120,000 ms. The waits live in memory
        // only, so a new queue asks at once.
        nextReadAt_.insert(row.id, now() + kReadWaitMs);
        try {
            co_await reading_.read(row.id);
        } catch (const ReceiptReadException& e) {
            qCDebug(lcData).noquote() << "Reading" << row.id << "not done yet:" << e.error().value_or(QString());
        }
    }
}

QCoro::Task<QString> ReceiptImages::adopt(QString path, bool requestRead) {
    // This copy keeps the flag readable even if the queue is destroyed during a wait; the checks
    // below read it before parts_ is used again.
    const auto alive = alive_;
    const std::optional<QByteArray> bytes = co_await readPicked(std::move(path));
    if (!bytes) throw FormatError(QStringLiteral(u"تعذر قراءة ملف الصورة."));
    if (!*alive) throw StateError(QStringLiteral("The photo queue was closed."));
    const CompressedPhoto photo = co_await parts_.compress(*bytes);
    if (!*alive) throw StateError(QStringLiteral("The photo queue was closed."));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<std::pair<QString, QByteArray>> files{{fullName(id), photo.full}, {thumbnailName(id), photo.thumbnail}};
    // The files come before the row, so that a pass that finds the row also finds its photo.
    co_await writeFiles(parts_.store, std::move(files));
    if (!*alive) throw StateError(QStringLiteral("The photo queue was closed."));
    const QVariantList args{id,
                            parts_.userId + QLatin1Char('/') + fullName(id),
                            parts_.userId + QLatin1Char('/') + thumbnailName(id),
                            toDb(UploadStatus::local),
                            toDb(requestRead ? OcrStatus::pending : OcrStatus::none),
                            DateUtilsX::nowMs(),
                            parts_.userId};
    co_await parts_.database.execute(
        QStringLiteral("INSERT INTO receipt_images (id, storage_path, thumbnail_storage_path, upload_status, "
                       "ocr_status, created_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        args);
    runDetached([this] { return pump(); }, "Photo queue");
    co_return id;
}

QCoro::Task<void> ReceiptImages::requestRead(QString imageId) {
    const QVariantList args{toDb(OcrStatus::pending), imageId};
    co_await parts_.database.execute(QStringLiteral("UPDATE receipt_images SET ocr_status = ? WHERE id = ?"), args);
    // Without this, a photo asked about less than two minutes ago would sit out the rest of its
    // wait.
    nextReadAt_.remove(imageId);
    runDetached([this] { return pump(); }, "Photo queue");
}

QCoro::Task<void> ReceiptImages::discard(QString imageId) {
    requireImageId(imageId);
    const QVariantList args{DateUtilsX::nowMs(), imageId};
    // The row is marked first, so a pass that lists rows from now on no longer picks up a photo
    // whose files are being removed.
    co_await parts_.database.execute(QStringLiteral("UPDATE receipt_images SET deleted_at = ? WHERE id = ?"), args);
    co_await UploadRefusals::remove(parts_.database, imageId);
    for (const QString& name : {fullName(imageId), thumbnailName(imageId), cachedName(imageId)}) {
        parts_.store.remove(name);
    }
}

QCoro::Task<std::optional<ReceiptImageRecord>> ReceiptImages::record(QString imageId) {
    const QVariantList args{imageId};
    const QList<ReceiptImageRecord> found = recordsOf(co_await parts_.database.rawQuery(
        QStringLiteral("SELECT * FROM receipt_images WHERE id = ? AND deleted_at IS NULL"), args));
    if (found.isEmpty()) co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<std::optional<QByteArray>> ReceiptImages::thumbnail(QString imageId) {
    requireImageId(imageId);
    const QString name = thumbnailName(imageId);
    const std::optional<QByteArray> kept = co_await readFile(parts_.store, name);
    if (kept) co_return kept;
    const std::optional<ReceiptImageRecord> row = co_await record(imageId);
    if (!row || !row->thumbnailStoragePath || row->thumbnailStoragePath->isEmpty() ||
        row->uploadStatus != UploadStatus::uploaded) {
        co_return std::nullopt;
    }
    const QByteArray bytes = co_await storage_.download(*row->thumbnailStoragePath);
    // Stored under the plain thumbnail name, not as a cached copy, so trimming does not count or
    // remove it and the next call finds it on the device.
    QList<std::pair<QString, QByteArray>> files{{thumbnailName(imageId), bytes}};
    co_await writeFiles(parts_.store, std::move(files));
    co_return bytes;
}

QCoro::Task<QByteArray> ReceiptImages::full(QString imageId) {
    requireImageId(imageId);
    const QString ownName = fullName(imageId);
    // Tries the device's own file, then the cached copy, then a download, so a photo waiting for
    // upload can be seen offline.
    const std::optional<QByteArray> own = co_await readFile(parts_.store, ownName);
    if (own) co_return *own;
    const QString cacheName = cachedName(imageId);
    const std::optional<QByteArray> cached = co_await readFile(parts_.store, cacheName);
    if (cached) co_return *cached;
    const std::optional<ReceiptImageRecord> row = co_await record(imageId);
    // A deleted or unreadable row ends here too. Unlike thumbnail, which answers none, this
    // throws.
    if (!row || row->uploadStatus != UploadStatus::uploaded) throw StateError(notUploadedText());
    const QByteArray bytes = co_await storage_.download(row->storagePath);
    // Written and trimmed on a worker, one download at a time, so that two trims never race.
    auto keep = [store = parts_.store, name = cacheName, bytes, limit = parts_.cacheLimit, lock = cacheLock_] {
        // The closure holds its own share of the mutex and copies of the rest, so it does not
        // depend on the queue while it runs.
        const QMutexLocker locked(lock.get());
        store.write(name, bytes);
        trimCacheOf(store, name, limit);
    };
    co_await runOffMainThread(std::move(keep));
    co_return bytes;
}

QCoro::Task<bool> ReceiptImages::hasPendingUploads() {
    const QList<ReceiptImageRecord> rows = co_await notUploaded();
    // A refused photo is not pending: it waits for the user, not for the network.
    const QMap<QString, UploadRefusal> refused = co_await UploadRefusals::all(parts_.database);
    for (const ReceiptImageRecord& row : rows) {
        if (refused.contains(row.id)) continue;
        // A photo whose file is on another device does not count, since this one cannot send it.
        if (PhotoStore::isImageId(row.id) && parts_.store.contains(fullName(row.id))) co_return true;
    }
    co_return false;
}

QCoro::Task<void> ReceiptImages::retryUpload(QString imageId) {
    requireImageId(imageId);
    // Lifting the refusal is enough: the row is still not "uploaded", so the next pass to start
    // lists it and sends the file kept here.
    co_await UploadRefusals::remove(parts_.database, imageId);
    runDetached([this] { return pump(); }, "Photo queue");
}

QCoro::Task<void> ReceiptImages::dropUpload(QString imageId) {
    requireImageId(imageId);
    const QMap<QString, UploadRefusal> refused = co_await UploadRefusals::all(parts_.database);
    // The refusal stays, marked dropped, so the photo keeps saying why it never reached storage; the file
    // stays on the device, where the photo can still be seen and sent again later.
    const UploadRefusal dropped{.status = refused.value(imageId).status, .dropped = true};
    // The upload stage and hasPendingUploads look only for an entry, so a dropped photo is skipped
    // just like a refused one.
    co_await UploadRefusals::write(parts_.database, imageId, dropped);
}

}  // namespace tarvesk
