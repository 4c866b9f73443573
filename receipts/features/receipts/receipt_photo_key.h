#pragma once

#include "base/core/models/receipt_enums.h"

#include <QString>

#include <optional>

namespace tarvesk {

// What a receipt picture was loaded for. A photo whose upload status changes is fetched again, so a
// photo that just finished uploading from here (or arrived from another device) shows.
struct ReceiptPhotoKey {
    QString imageId;
    QString path;
    bool full = false;
    std::optional<UploadStatus> waiting;  // none once uploaded (absent from the waiting uploads)

    bool operator==(const ReceiptPhotoKey&) const = default;
};

// Decides when a picture loads: on the first build and whenever its key changes, never on a rebuild alone.
class ReceiptPhotoLoads {
public:
    // True when a new load is due; the key is then the one of the last load.
    bool due(const ReceiptPhotoKey& key) {
        if (last_ && *last_ == key) return false;
        last_ = key;
        return true;
    }

private:
    std::optional<ReceiptPhotoKey> last_;
};

}  // namespace tarvesk
