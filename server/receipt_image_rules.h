#pragma once

#include "server/row_store.h"

#include <QString>

#include <optional>

namespace tarvesk::server {

// What a device may write into receipt_images. The row's id names the photo's files on every device
// and in the bucket, so it must be a UUID; its storage paths must be the writer's own folder and that
// id. The reading columns belong to the backend: ocr_result and ocr_error are never the device's to
// change, and ocr_status only to "none" or "pending". A PUT that leaves the backend's columns out keeps
// them. Refusals are ApiErrors (403 42501, or 400 22023 for a bad id).
class ReceiptImageRules {
public:
    // isPut: the change replaces the whole row. data is adjusted in place for the kept columns.
    static void check(const QString& id, bool isPut, RowValues& data, const std::optional<RowValues>& before,
                      const QString& userId);
};

}  // namespace tarvesk::server
