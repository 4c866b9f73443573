#pragma once

#include "base/core/ocr/receipt_read_error.h"
#include "base/data/services/backend_client.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace tarvesk {

// Asks the backend's function "read-receipt" to read a photo; the result reaches the device through
// the photo's row. Failures come as ReceiptReadException: "offline" when no answer came, "not_deployed"
// for a 404 without a code, else the function's own code (or "http_<status>") and detail.
class ReceiptReadApi {
public:
    explicit ReceiptReadApi(BackendClient& backend)
        : backend_(backend) {}

    QCoro::Task<void> read(QString imageId) const;

    // The failure for a refusal of the function.
    static ReceiptReadException fromRefusal(int status, const QByteArray& body);

private:
    BackendClient& backend_;
};

}  // namespace tarvesk
