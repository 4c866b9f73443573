/*
 * Gives the base list model its two row functions: the place as a decimal-string key, the
 * reference number as text.
 */
#include "receipts/features/receipts/drafts_review_model.h"

namespace tarvesk {

DraftsReviewModel::DraftsReviewModel(QObject* parent)
    : KeyedListModel([](const ReviewedDraft& row) { return QString::number(row.place); },
                     [](const ReviewedDraft& row) { return row.draft.referenceNo; }, parent) {}

}  // namespace tarvesk
