#pragma once

#include "base/core/modules/backup_source.h"
#include "receipts/data/receipt_images.h"

#include <functional>
#include <memory>

namespace tarvesk {

// The receipts module's files in the full backup: every live photo, read through the running photo
// queue (from this device, its cache or storage) as "photos/<storage path>". A photo that cannot be had
// is reported as skipped and the stream goes on. Without a queue (no session) there is nothing.
BackupSource receiptPhotosBackup(std::function<std::shared_ptr<ReceiptImages>()> current);

}  // namespace tarvesk
