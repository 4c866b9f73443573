#pragma once

#include "base/core/ocr/receipt_read_error.h"

#include <QString>

namespace tarvesk::ReceiptRead {

// The drafts of a stored ocr_result ({"raw_text", "entries"}), each with the photo's id. Fails with
// ReceiptReadException "نتيجة القراءة ليست بالشكل المتوقع." when the text is no JSON object.
ReceiptReading parse(const QString& stored, const QString& imageId);

}  // namespace tarvesk::ReceiptRead
