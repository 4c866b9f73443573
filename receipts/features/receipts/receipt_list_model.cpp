#include "receipts/features/receipts/receipt_list_model.h"

#include <QHash>
#include <QSet>

namespace tarvesk {
namespace {

QString keyOf(const ExpenseReceipt& receipt) { return receipt.id.value_or(QString()); }

// The rows of the current list that have no place in the next one: no id, a repeated id, or an id the
// next list lacks.
QList<bool> goneRows(const QList<ExpenseReceipt>& current, const QSet<QString>& nextIds) {
    QList<bool> gone(current.size(), false);
    QSet<QString> seen;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const QString key = keyOf(current[i]);
        gone[i] = key.isEmpty() || seen.contains(key) || !nextIds.contains(key);
        seen.insert(key);
    }
    return gone;
}

int runsOf(const QList<bool>& gone) {
    int runs = 0;
    for (qsizetype i = 0; i < gone.size(); ++i) runs += gone[i] && (i == 0 || !gone[i - 1]) ? 1 : 0;
    return runs;
}

}  // namespace

ReceiptListModel::ReceiptListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int ReceiptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(receipts_.size());
}

QVariant ReceiptListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= receipts_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return receipts_.at(index.row()).category;
    return {};
}

void ReceiptListModel::setReceipts(const QList<ExpenseReceipt>& next) {
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const ExpenseReceipt& receipt : next) nextIds.insert(keyOf(receipt));
    // Receipts without an id, or twice in the list, have no row to keep.
    const bool keyed = nextIds.size() == next.size() && !nextIds.contains(QString());
    const QList<bool> gone = goneRows(receipts_, nextIds);
    if (!keyed || runsOf(gone) > kMaxRemovedRuns) {
        beginResetModel();
        receipts_ = next;
        endResetModel();
        return;
    }
    removeGone(gone);
    appendNew(next);
    arrangeAs(next);
    // Now in the next list's order: what changed is told row by row.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (receipts_[i] == next[i]) continue;
        receipts_[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

void ReceiptListModel::removeGone(const QList<bool>& gone) {
    // From the end, so that the rows still to go keep their numbers.
    for (qsizetype last = gone.size() - 1; last >= 0; --last) {
        if (!gone[last]) continue;
        qsizetype first = last;
        while (first > 0 && gone[first - 1]) --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        receipts_.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void ReceiptListModel::appendNew(const QList<ExpenseReceipt>& next) {
    QSet<QString> kept;
    kept.reserve(receipts_.size());
    for (const ExpenseReceipt& receipt : std::as_const(receipts_)) kept.insert(keyOf(receipt));
    QList<ExpenseReceipt> added;
    for (const ExpenseReceipt& receipt : next) {
        if (!kept.contains(keyOf(receipt))) added << receipt;
    }
    if (added.isEmpty()) return;
    beginInsertRows(QModelIndex(), int(receipts_.size()), int(receipts_.size() + added.size() - 1));
    receipts_ += added;
    endInsertRows();
}

void ReceiptListModel::arrangeAs(const QList<ExpenseReceipt>& next) {
    QHash<QString, int> placeOf;
    placeOf.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i) placeOf.insert(keyOf(next[i]), int(i));
    QList<int> target(receipts_.size());
    bool moved = false;
    for (qsizetype row = 0; row < receipts_.size(); ++row) {
        target[row] = placeOf.value(keyOf(receipts_[row]));
        moved = moved || target[row] != row;
    }
    if (!moved) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<ExpenseReceipt> arranged(receipts_.size());
    for (qsizetype row = 0; row < receipts_.size(); ++row) arranged[target[row]] = receipts_[row];
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) after << index(target[old.row()], old.column());
    changePersistentIndexList(before, after);
    receipts_ = std::move(arranged);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace tarvesk
