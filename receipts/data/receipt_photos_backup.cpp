/*
 * Offers the receipt photos to a backup as an estimate and a stream of files. Both start from the
 * rows that are not deleted; the stream then gets each photo through the queue, from the device or
 * by download, and holds one at a time. Without an open session both come out empty.
 */
#include "receipts/data/receipt_photos_backup.h"

#include "base/core/errors/logging.h"
#include "base/core/models/row_values.h"

#include <exception>

namespace tarvesk {

namespace {

// Assumed average for the estimate, which reads no files: 10 photos count as 3,072,000 bytes.
constexpr qint64 kBytesPerPhoto = 307'200;

QCoro::Task<QList<ReceiptImageRecord>> photoRecords(std::shared_ptr<ReceiptImages> queue) {
    QList<ReceiptImageRecord> records;
    if (!queue) co_return records;
    const SqlRows rows = co_await queue->database().rawQuery(
        QStringLiteral("SELECT * FROM receipt_images WHERE deleted_at IS NULL ORDER BY created_at"));
    for (const SqlRow& row : rows) {
        try {
            records.append(ReceiptImageRecord::fromMap(row));
        } catch (const RecordFormatError& e) {
            logSwallowed(lcData, "Backup: a photo row that cannot be read is left out", e);
        }
    }
    co_return records;
}

QCoro::AsyncGenerator<BackupFile> photoFiles(std::shared_ptr<ReceiptImages> queue, BackupSource::OnSkip onSkip) {
    const QList<ReceiptImageRecord> records = co_await photoRecords(queue);
    for (const ReceiptImageRecord& record : records) {
        std::optional<QByteArray> bytes;
        try {
            // Throws for a photo not yet uploaded from another device or a failed download; that
            // photo is reported as skipped and the rest go on.
            bytes = co_await queue->full(record.id);
        } catch (const std::exception&) {
            logExpected(lcData, "Backup: a photo could not be had", std::current_exception());
        }
        if (!bytes) {
            onSkip(QStringLiteral("photos/") + record.id);
            continue;
        }
        // A stored path "u1/a.jpg" becomes "photos/u1/a.jpg" in the backup.
        const QString stored = record.storagePath.isEmpty() ? record.id + QStringLiteral(".jpg") : record.storagePath;
        BackupFile file{QStringLiteral("photos/") + stored, *bytes};  // named: see "Coroutines under GCC 12"
        co_yield file;
    }
}

}  // namespace

BackupSource receiptPhotosBackup(std::function<std::shared_ptr<ReceiptImages>()> current) {
    BackupSource source;
    source.label = QStringLiteral(u"صور الإيصالات");
    source.estimate = [current]() -> QCoro::Task<BackupEstimate> {
        const QList<ReceiptImageRecord> records = co_await photoRecords(current());
        co_return BackupEstimate{records.size(), records.size() * kBytesPerPhoto};
    };
    // The queue is looked up when the backup runs, not when the source is built, so it belongs to
    // the session open at that moment.
    source.files = [current](BackupSource::OnSkip onSkip) { return photoFiles(current(), std::move(onSkip)); };
    return source;
}

}  // namespace tarvesk
