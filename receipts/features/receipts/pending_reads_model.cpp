#include "receipts/features/receipts/pending_reads_model.h"

#include <QHash>
#include <QSet>

namespace tarvesk {
namespace {

// The rows of the current list that have no place in the next one: an empty or repeated id, or an id
// the next list lacks.
QList<bool> goneRecords(const QList<ReceiptImageRecord>& current, const QSet<QString>& nextIds) {
    QList<bool> gone(current.size(), false);
    QSet<QString> seen;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const QString& id = current[i].id;
        gone[i] = id.isEmpty() || seen.contains(id) || !nextIds.contains(id);
        seen.insert(id);
    }
    return gone;
}

int removedRuns(const QList<bool>& gone) {
    int runs = 0;
    for (qsizetype i = 0; i < gone.size(); ++i) runs += gone[i] && (i == 0 || !gone[i - 1]) ? 1 : 0;
    return runs;
}

}  // namespace

PendingReadsModel::PendingReadsModel(QObject* parent)
    : QAbstractListModel(parent) {}

int PendingReadsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(records_.size());
}

QVariant PendingReadsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= records_.size()) return {};
    if (role == Qt::DisplayRole) return records_.at(index.row()).id;
    return {};
}

void PendingReadsModel::setRecords(const QList<ReceiptImageRecord>& next) {
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const ReceiptImageRecord& record : next) nextIds.insert(record.id);
    // Photos without an id, or twice in the list, have no row to keep.
    const bool keyed = nextIds.size() == next.size() && !nextIds.contains(QString());
    const QList<bool> gone = goneRecords(records_, nextIds);
    if (!keyed || removedRuns(gone) > kMaxRemovedRuns) {
        beginResetModel();
        records_ = next;
        endResetModel();
        return;
    }
    removeGone(gone);
    appendNew(next);
    arrangeAs(next);
    // Now in the next list's order: what changed is told row by row.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (records_[i] == next[i]) continue;
        records_[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

void PendingReadsModel::removeGone(const QList<bool>& gone) {
    // From the end, so that the rows still to go keep their numbers.
    for (qsizetype last = gone.size() - 1; last >= 0; --last) {
        if (!gone[last]) continue;
        qsizetype first = last;
        while (first > 0 && gone[first - 1]) --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        records_.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void PendingReadsModel::appendNew(const QList<ReceiptImageRecord>& next) {
    QSet<QString> kept;
    kept.reserve(records_.size());
    for (const ReceiptImageRecord& record : std::as_const(records_)) kept.insert(record.id);
    QList<ReceiptImageRecord> added;
    for (const ReceiptImageRecord& record : next) {
        if (!kept.contains(record.id)) added << record;
    }
    if (added.isEmpty()) return;
    beginInsertRows(QModelIndex(), int(records_.size()), int(records_.size() + added.size() - 1));
    records_ += added;
    endInsertRows();
}

void PendingReadsModel::arrangeAs(const QList<ReceiptImageRecord>& next) {
    QHash<QString, int> placeOf;
    placeOf.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i) placeOf.insert(next[i].id, int(i));
    QList<int> target(records_.size());
    bool moved = false;
    for (qsizetype row = 0; row < records_.size(); ++row) {
        target[row] = placeOf.value(records_[row].id);
        moved = moved || target[row] != row;
    }
    if (!moved) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<ReceiptImageRecord> arranged(records_.size());
    for (qsizetype row = 0; row < records_.size(); ++row) arranged[target[row]] = records_[row];
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) after << index(target[old.row()], old.column());
    changePersistentIndexList(before, after);
    records_ = std::move(arranged);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace tarvesk
