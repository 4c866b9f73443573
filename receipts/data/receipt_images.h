#pragma once

#include "base/core/models/receipt_image_record.h"
#include "base/core/utils/wake_signal.h"
#include "base/data/database/app_database.h"
#include "receipts/data/photo_compressor.h"
#include "receipts/data/photo_store.h"
#include "receipts/data/receipt_read.h"
#include "receipts/data/receipt_storage.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

// What the receipts screens do with photos.
class ReceiptPhotos {
public:
    virtual ~ReceiptPhotos() = default;
    // The new image id; the photo is compressed and stored, its row written and its upload started.
    virtual QCoro::Task<QString> adopt(QString path, bool requestRead = false) = 0;
    virtual QCoro::Task<void> requestRead(QString imageId) = 0;
    // Soft-deletes the row and removes the device's files; the stored objects stay.
    virtual QCoro::Task<void> discard(QString imageId) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> thumbnail(QString imageId) = 0;
    virtual QCoro::Task<QByteArray> full(QString imageId) = 0;
    // After a refusal for good: puts the photo back in the upload queue.
    virtual QCoro::Task<void> retryUpload(QString imageId) = 0;
    // After a refusal for good: the photo leaves the upload queue; the receipt and the device's photo stay.
    virtual QCoro::Task<void> dropUpload(QString imageId) = 0;
};

// The photo queue of one open session: keeps the photos in the device store, records them in
// receipt_images, uploads them from the device that holds them, asks the backend to read those whose
// reading was requested, and serves thumbnails and photos from the device or by download into a
// bounded cache. One pass at a time, on the UI thread; compression and the reading and writing of photo
// files leave it.
class ReceiptImages : public ReceiptPhotos {
public:
    static constexpr qint64 kCacheLimit = 104'857'600;
    static constexpr int kTickMs = 15'000;
    static constexpr qint64 kReadWaitMs = 120'000;

    using Compress = std::function<QCoro::Task<CompressedPhoto>(QByteArray)>;
    using Clock = std::function<qint64()>;  // ms since the epoch

    struct Parts {
        AppDatabase database;
        BackendClient* backend = nullptr;
        PhotoStore store;
        QString userId;
        qint64 cacheLimit = kCacheLimit;
        Compress compress = shrinkPhoto;
        Clock clock;  // the system clock when empty
    };

    explicit ReceiptImages(Parts parts);
    ~ReceiptImages() override;

    // Starts the periodic passes and a first pass at once.
    void start(int tickMs = kTickMs);
    // Stops the passes and waits for the one running.
    QCoro::Task<void> close();

    QCoro::Task<QString> adopt(QString path, bool requestRead = false) override;
    QCoro::Task<void> requestRead(QString imageId) override;
    QCoro::Task<void> discard(QString imageId) override;
    QCoro::Task<std::optional<QByteArray>> thumbnail(QString imageId) override;
    QCoro::Task<QByteArray> full(QString imageId) override;
    QCoro::Task<void> retryUpload(QString imageId) override;
    QCoro::Task<void> dropUpload(QString imageId) override;

    // A photo taken here that is not yet in storage and not refused for good.
    QCoro::Task<bool> hasPendingUploads();
    QCoro::Task<std::optional<ReceiptImageRecord>> record(QString imageId);
    // Starts a pass unless one runs; waits for the pass (the running one, or the new one).
    QCoro::Task<void> pump();

    // The queue of the open session, or none between sessions; set by the module's start and stop.
    static std::shared_ptr<ReceiptImages> current();
    static void setCurrent(std::shared_ptr<ReceiptImages> queue);

    const PhotoStore& store() const { return parts_.store; }
    const AppDatabase& database() const { return parts_.database; }

    static QString fullName(const QString& id) { return id + QStringLiteral(".jpg"); }
    static QString thumbnailName(const QString& id) { return id + QStringLiteral("_t.jpg"); }
    static QString cachedName(const QString& id) { return QStringLiteral("cached_") + id + QStringLiteral(".jpg"); }

private:
    QCoro::Task<void> run();
    QCoro::Task<void> uploadStage();
    QCoro::Task<void> readingStage();
    QCoro::Task<void> setUploadStatus(QString id, UploadStatus status);
    QCoro::Task<QList<ReceiptImageRecord>> notUploaded();
    qint64 now() const;
    void requireImageId(const QString& id) const;

    Parts parts_;
    ReceiptStorage storage_;
    ReceiptReadApi reading_;
    QTimer timer_;
    bool running_ = false;
    bool closed_ = false;
    WakeSignal passEnded_;
    QHash<QString, qint64> nextReadAt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<QMutex> cacheLock_ = std::make_shared<QMutex>();
};

}  // namespace tarvesk
