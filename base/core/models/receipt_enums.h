#pragma once

#include <QString>
#include <QStringView>

namespace tarvesk {

// Enumerations of the receipts records, stored as fixed text codes. Reading a code gives the value with
// exactly that code (case-sensitive); any other text, or a null one, gives the first value.

// How a receipt was captured.
enum class ReceiptSource { manual, printedOcr, handwrittenAi, imported };

ReceiptSource receiptSourceFromDb(QStringView db);
QString toDb(ReceiptSource source);
QString label(ReceiptSource source);

// Where a receipt photo stands on its way to the backend's storage, as the device holding it drives it.
enum class UploadStatus { local, uploading, uploaded, failed };

UploadStatus uploadStatusFromDb(QStringView db);
QString toDb(UploadStatus status);

// The backend's reading of a photo: none (not wanted), pending (asked by a device), then processing,
// done or failed (written by the backend).
enum class OcrStatus { none, pending, processing, done, failed };

OcrStatus ocrStatusFromDb(QStringView db);
QString toDb(OcrStatus status);

}  // namespace tarvesk
