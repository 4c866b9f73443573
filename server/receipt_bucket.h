#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvesk::server {

// An answer of the storage surface: JSON for refusals and uploads, the object's bytes for a download.
struct StorageAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// The storage bucket "receipts": receipt photos as files under one folder, addressed
// "<user id>/<image id>.jpg" or "<user id>/<image id>_t.jpg" (both UUIDs). Objects are whole JPEG
// photos that decode, at most 8 MiB and 1600 pixels on the long edge, never overwritten (a second upload is refused with statusCode "409") and never deleted or
// listed. Each object is written to a temporary file, flushed to the disk and linked into place, so a
// refusal as existing never confirms a torn object. Callers need "module_finance"; uploads go only
// under the caller's own id. Refusals are {"statusCode", "error", "message"}.
class ReceiptBucket {
public:
    static constexpr qsizetype kMaxObjectBytes = 8 * 1024 * 1024;
    // The long edge the devices shrink every photo to.
    static constexpr int kMaxLongEdge = 1600;

    explicit ReceiptBucket(QString root);

    StorageAnswer upload(const QString& userId, const QStringList& resources, const QString& path,
                         const QByteArray& contentType, const QByteArray& body) const;
    StorageAnswer download(const QStringList& resources, const QString& path) const;

    // The object's bytes, or none when the path is not an object path or there is no such object.
    std::optional<QByteArray> read(const QString& path) const;

    static bool isObjectPath(const QString& path);
    // "<user id>/<image id>.jpg" for a full photo; the two ids must be UUIDs.
    static bool isPhotoPathOf(const QString& path, const QString& imageId);
    static bool isUuid(const QString& text);
    // A whole JPEG within the long edge that decodes; its header is read before anything is decoded.
    static bool isStorablePhoto(const QByteArray& bytes);

private:
    QString root_;
};

}  // namespace tarvesk::server
