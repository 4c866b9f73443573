#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace tarvesk {

namespace keyed_rows {
// The rows of the current list that have no place in the next one: an empty or repeated key, or a key the
// next list lacks.
QList<bool> goneRows(const QStringList& currentKeys, const QSet<QString>& nextKeys);
// How many separate runs of rows the flags mark.
int runsOf(const QList<bool>& gone);
}  // namespace keyed_rows

// A list model over records kept by a key. A new list is told to the views as the rows that went, came,
// moved or changed, so a view keeps its scroll position and what it made for the rows that stayed; a list
// with an empty or repeated key, or too scattered to tell that way, resets the model.
template <typename Record>
class KeyedListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<QString(const Record&)>;
    using TextOf = std::function<QString(const Record&)>;

    // Above this many separate runs of removed rows the new list resets the model instead.
    static constexpr int kMaxRemovedRuns = 64;

    // The text is the row's display and accessible text; the record itself through record().
    KeyedListModel(KeyOf key, TextOf text, QObject* parent = nullptr)
        : QAbstractListModel(parent), key_(std::move(key)), text_(std::move(text)) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(records_.size());
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!index.isValid() || index.row() >= records_.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return text_(records_.at(index.row()));
        return {};
    }

    const QList<Record>& records() const { return records_; }
    const Record& record(int row) const { return records_.at(row); }

    void setRecords(const QList<Record>& next) {
        // The same keys in the same order (records changed in place, as a truck weighed anew): nothing to
        // match, only the changed rows to tell.
        if (keyed_ && !records_.isEmpty() && sameKeys(next)) {
            tellChanged(next);
            return;
        }
        QSet<QString> nextKeys;
        nextKeys.reserve(next.size());
        for (const Record& record : next) nextKeys.insert(key_(record));
        const bool keyed = nextKeys.size() == next.size() && !nextKeys.contains(QString());
        keyed_ = keyed;
        if (keyed && records_.isEmpty()) {
            // A first list: every row comes, with nothing to match it against.
            if (next.isEmpty()) return;
            beginInsertRows(QModelIndex(), 0, int(next.size() - 1));
            records_ = next;
            endInsertRows();
            return;
        }
        const QList<bool> gone = keyed ? keyed_rows::goneRows(keysOf(records_), nextKeys) : QList<bool>();
        if (!keyed || keyed_rows::runsOf(gone) > kMaxRemovedRuns) {
            beginResetModel();
            records_ = next;
            endResetModel();
            return;
        }
        removeGone(gone);
        appendNew(next);
        arrangeAs(next);
        tellChanged(next);
    }

private:
    bool sameKeys(const QList<Record>& next) const {
        if (next.size() != records_.size()) return false;
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (key_(records_[i]) != key_(next[i])) return false;
        }
        return true;
    }

    // In the next list's order already: what changed is told row by row.
    void tellChanged(const QList<Record>& next) {
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (records_[i] == next[i]) continue;
            records_[i] = next[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }

    QStringList keysOf(const QList<Record>& records) const {
        QStringList keys;
        keys.reserve(records.size());
        for (const Record& record : records) keys << key_(record);
        return keys;
    }

    void removeGone(const QList<bool>& gone) {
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

    void appendNew(const QList<Record>& next) {
        const QStringList keptKeys = keysOf(records_);
        const QSet<QString> kept(keptKeys.begin(), keptKeys.end());
        QList<Record> added;
        for (const Record& record : next) {
            if (!kept.contains(key_(record))) added << record;
        }
        if (added.isEmpty()) return;
        beginInsertRows(QModelIndex(), int(records_.size()), int(records_.size() + added.size() - 1));
        records_ += added;
        endInsertRows();
    }

    void arrangeAs(const QList<Record>& next) {
        QHash<QString, int> placeOf;
        placeOf.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i) placeOf.insert(key_(next[i]), int(i));
        QList<int> target(records_.size());
        bool moved = false;
        for (qsizetype row = 0; row < records_.size(); ++row) {
            target[row] = placeOf.value(key_(records_[row]));
            moved = moved || target[row] != row;
        }
        if (!moved) return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QList<Record> arranged(records_.size());
        for (qsizetype row = 0; row < records_.size(); ++row) arranged[target[row]] = records_[row];
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) after << index(target[old.row()], old.column());
        changePersistentIndexList(before, after);
        records_ = std::move(arranged);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    KeyOf key_;
    TextOf text_;
    QList<Record> records_;
    bool keyed_ = false;  // the records' keys are all there and told apart
};

}  // namespace tarvesk
