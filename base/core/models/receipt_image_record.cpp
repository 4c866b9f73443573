/*
 * Builds a photo record from a database row, keeping absent thumbnail, reading result, error and
 * creator as none.
 */
#include "base/core/models/receipt_image_record.h"

#include "base/core/models/row_values.h"

namespace tarvesk {

ReceiptImageRecord ReceiptImageRecord::fromMap(const QVariantMap& row) {
    ReceiptImageRecord record;
    record.id = rows::requiredText(row, "id");
    // A null path becomes an empty text, so callers test for emptiness here.
    record.storagePath = rows::textOr(row, "storage_path", QStringLiteral(""));
    record.thumbnailStoragePath = rows::optionalText(row, "thumbnail_storage_path");
    record.uploadStatus = uploadStatusFromDb(rows::textOr(row, "upload_status", {}));
    record.ocrStatus = ocrStatusFromDb(rows::textOr(row, "ocr_status", {}));
    record.ocrResult = rows::optionalText(row, "ocr_result");
    record.ocrError = rows::optionalText(row, "ocr_error");
    // Null gives 0, but a value that is not a number throws.
    record.createdAt = rows::optionalMs(row, "created_at").value_or(0);
    record.createdBy = rows::optionalText(row, "created_by");
    return record;
}

}  // namespace tarvesk
