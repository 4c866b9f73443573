#pragma once

#include "base/core/models/expense_receipt.h"

#include <QAbstractListModel>
#include <QList>

namespace tarvesk {

// The listed receipts for the table and the cards. A new list is told to the views as the rows that
// went, came, moved or changed (kept by receipt id), so a view keeps its scroll position and the rows it
// made for receipts that stayed; a list too scattered to tell that way resets the model.
class ReceiptListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Above this many separate runs of removed rows the new list resets the model instead.
    static constexpr int kMaxRemovedRuns = 64;

    explicit ReceiptListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The category as the display text; the receipt itself through receipt().
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<ExpenseReceipt>& receipts() const { return receipts_; }
    const ExpenseReceipt& receipt(int row) const { return receipts_.at(row); }
    void setReceipts(const QList<ExpenseReceipt>& receipts);

private:
    void removeGone(const QList<bool>& gone);
    void appendNew(const QList<ExpenseReceipt>& next);
    void arrangeAs(const QList<ExpenseReceipt>& next);

    QList<ExpenseReceipt> receipts_;
};

}  // namespace tarvesk
