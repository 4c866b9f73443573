#pragma once

#include "base/core/models/receipt_draft.h"
#include "base/features/widgets/keyed_list_model.h"

#include <QtGlobal>

namespace tarvesk {

// One draft of the review at its place in what was read; an edit replaces the draft, never the place.
struct ReviewedDraft {
    qsizetype place = 0;
    ReceiptDraft draft;

    bool operator==(const ReviewedDraft&) const = default;
};

// The drafts of the review, kept by their place in what was read, so an edited draft is told as that row
// changed; the reference number is the row's text.
class DraftsReviewModel : public KeyedListModel<ReviewedDraft> {
public:
    explicit DraftsReviewModel(QObject* parent = nullptr);
};

}  // namespace tarvesk
