#pragma once

#include "base/core/models/receipt_image_record.h"
#include "base/features/widgets/keyed_list_model.h"

namespace tarvesk {

// The photos of the pending reads card, kept by photo id, so the view keeps the rows it made for photos
// that stayed (with their loaded thumbnails); the photo id is the row's text.
class PendingReadsModel : public KeyedListModel<ReceiptImageRecord> {
public:
    explicit PendingReadsModel(QObject* parent = nullptr);
};

}  // namespace tarvesk
