/*
 * Maps the receipt enums to their stored text codes and back through one constant table per enum.
 * Each reading function looks the code up and falls back to a fixed value, so it never reports an
 * unknown code; each writing function takes the code from the same table.
 */
#include "base/core/models/receipt_enums.h"

#include "base/core/models/coded_values.h"

namespace tarvesk {

namespace {

// The code of imported is "import", so codes cannot be derived from the enumerator names.
constexpr CodedValues<ReceiptSource, 4> receiptSources{{
    {ReceiptSource::manual, u"manual", u"إدخال يدوي"},
    {ReceiptSource::printedOcr, u"printed_ocr", u"نص مطبوع"},
    {ReceiptSource::handwrittenAi, u"handwritten_ai", u"ذكاء اصطناعي"},
    {ReceiptSource::imported, u"import", u"استيراد"},
}};
// The build stops if inDeclarationOrder rejects the table.
static_assert(inDeclarationOrder(receiptSources));

// The labels stay empty here and in ocrStatuses, as neither enum has a label function.
constexpr CodedValues<UploadStatus, 4> uploadStatuses{{
    {UploadStatus::local, u"local", u""},
    {UploadStatus::uploading, u"uploading", u""},
    {UploadStatus::uploaded, u"uploaded", u""},
    {UploadStatus::failed, u"failed", u""},
}};
static_assert(inDeclarationOrder(uploadStatuses));

constexpr CodedValues<OcrStatus, 5> ocrStatuses{{
    {OcrStatus::none, u"none", u""},
    {OcrStatus::pending, u"pending", u""},
    {OcrStatus::processing, u"processing", u""},
    {OcrStatus::done, u"done", u""},
    {OcrStatus::failed, u"failed", u""},
}};
static_assert(inDeclarationOrder(ocrStatuses));

}  // namespace

ReceiptSource receiptSourceFromDb(QStringView db) {
    return findByDb(receiptSources, db).value_or(ReceiptSource::manual);
}

QString toDb(ReceiptSource source) { return entryOf(receiptSources, source).db.toString(); }

QString label(ReceiptSource source) { return entryOf(receiptSources, source).label.toString(); }

// An unknown status reads as local, the same as a photo whose upload has not begun.
UploadStatus uploadStatusFromDb(QStringView db) { return findByDb(uploadStatuses, db).value_or(UploadStatus::local); }

QString toDb(UploadStatus status) { return entryOf(uploadStatuses, status).db.toString(); }

OcrStatus ocrStatusFromDb(QStringView db) { return findByDb(ocrStatuses, db).value_or(OcrStatus::none); }

QString toDb(OcrStatus status) { return entryOf(ocrStatuses, status).db.toString(); }

}  // namespace tarvesk
