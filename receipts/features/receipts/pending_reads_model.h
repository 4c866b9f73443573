#pragma once

#include "base/core/models/receipt_image_record.h"

#include <QAbstractListModel>
#include <QList>

namespace tarvesk {

// The photos of the pending reads card. A new list is told to the view as the rows that went, came,
// moved or changed (kept by photo id), so the view keeps its scroll position and the rows it made for
// photos that stayed (with their loaded thumbnails); a list too scattered to tell that way resets.
class PendingReadsModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Above this many separate runs of removed rows the new list resets the model instead.
    static constexpr int kMaxRemovedRuns = 64;

    explicit PendingReadsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The photo id as the display text; the record itself through record().
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<ReceiptImageRecord>& records() const { return records_; }
    const ReceiptImageRecord& record(int row) const { return records_.at(row); }
    void setRecords(const QList<ReceiptImageRecord>& records);

private:
    void removeGone(const QList<bool>& gone);
    void appendNew(const QList<ReceiptImageRecord>& next);
    void arrangeAs(const QList<ReceiptImageRecord>& next);

    QList<ReceiptImageRecord> records_;
};

}  // namespace tarvesk
