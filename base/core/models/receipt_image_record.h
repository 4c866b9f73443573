#pragma once

#include "base/core/models/receipt_enums.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// One receipt photo (table receipt_images) with its upload and reading state. Written by the photo
// queue and by the backend only.
struct ReceiptImageRecord {
    QString id;
    QString storagePath;
    std::optional<QString> thumbnailStoragePath;
    UploadStatus uploadStatus = UploadStatus::local;
    OcrStatus ocrStatus = OcrStatus::none;
    std::optional<QString> ocrResult;
    std::optional<QString> ocrError;
    qint64 createdAt = 0;
    std::optional<QString> createdBy;

    // Fails with RecordFormatError when id is missing or a text column holds another type.
    static ReceiptImageRecord fromMap(const QVariantMap& row);

    bool operator==(const ReceiptImageRecord&) const = default;
};

}  // namespace tarvesk
