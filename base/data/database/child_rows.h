#pragma once

#include "base/data/database/app_database.h"
#include "base/data/database/synced_row_reader.h"
#include "base/core/models/row_values.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace tarvesk {

// A table whose rows belong to a parent row through one column, as loaded for a list of parents: the
// live rows (deleted_at null) of every parent.
struct ChildTable {
    QString name;
    // The column naming the parent; "id" loads the rows of the given ids themselves.
    QString parentColumn;
    // The order of one parent's rows when read through the table, as SQL ("started_at, id").
    QString order;
    // The columns read besides id, with their types; they must include the parent column (unless it is
    // id) and deleted_at.
    QList<SyncedRowReader::Field> fields;
};

// The synced table of that name with the named columns (besides id) typed as its schema declares them.
// A table or column the schema lacks is a programming error (ArgumentError).
ChildTable childTable(const QString& name, QString parentColumn, QString order, const QStringList& columns);

// Where loaded rows go, each with the position of its parent among the parent ids. Rows read from the
// stored JSON come as plain rows (columns id, then the table's fields) in no particular order; rows
// read through the table come as maps, each parent's rows in the table's order. When a stored row turns
// out not to be plain, the rows read so far are taken back (clear) before all are read again through the
// table.
class RowSink {
public:
    virtual void add(qsizetype parent, const PlainRow& row) = 0;
    virtual void add(qsizetype parent, const SqlRow& row) = 0;
    virtual void clear(qsizetype parent) = 0;

protected:
    ~RowSink() = default;
};

// The test of a row's parent on the extension's stored JSON: the view's own expression, which its index
// covers ("id" for the rows themselves).
QString storedParentTest(const ChildTable& table);

// Loads the rows of all the parents in one statement, the parent ids bound as one JSON array. On the
// synced side the rows are read from the extension's stored JSON when every one is plain (SyncedRowReader),
// else, and on the older file always, through the table itself; both give the same rows.
QCoro::Task<void> loadChildRows(AppDatabase db, ChildTable table, QStringList parentIds, RowSink& sink);

// The statement a synced load of the table runs, with no parent: run on the connection ahead of a load
// (SyncDatabase::warm), it is prepared there for the load and finds nothing.
SqlStatement childRowsWarmUp(const ChildTable& table);

// Ids in SQLite's BINARY order (their UTF-8 bytes), for ids read plain: those are strict UTF-8, for which
// comparing code points is the same.
bool idBefore(const QString& a, const QString& b);

// A RowSink that builds one record per row and keeps them by parent. Records read plain are put in
// order by `before`, which must order them as the table's order does.
template <typename Record>
class RecordsByParent final : public RowSink {
public:
    using FromPlain = Record (*)(const PlainRow&);
    using FromMap = Record (*)(const SqlRow&);
    using Before = bool (*)(const Record&, const Record&);

    RecordsByParent(qsizetype parents, FromPlain fromPlain, FromMap fromMap, Before before)
        : groups_(parents),
          ordered_(parents, false),
          fromPlain_(fromPlain),
          fromMap_(fromMap),
          before_(before) {}

    void add(qsizetype parent, const PlainRow& row) override { groups_[parent].append(fromPlain_(row)); }
    void add(qsizetype parent, const SqlRow& row) override {
        groups_[parent].append(fromMap_(row));
        ordered_[parent] = true;
    }
    void clear(qsizetype parent) override {
        groups_[parent].clear();
        ordered_[parent] = false;
    }

    // The parent's records in order; each parent's once.
    QList<Record> take(qsizetype parent) {
        QList<Record> records = std::move(groups_[parent]);
        if (!ordered_[parent]) std::sort(records.begin(), records.end(), before_);
        return records;
    }

private:
    QList<QList<Record>> groups_;
    QList<bool> ordered_;  // read through the table, which ordered them
    FromPlain fromPlain_;
    FromMap fromMap_;
    Before before_;
};

}  // namespace tarvesk
