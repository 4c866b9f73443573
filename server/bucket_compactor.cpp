#include "server/bucket_compactor.h"

#include "server/sql_database.h"
#include "server/store.h"

#include <algorithm>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Kind {
    Live,     // the row's latest PUT in the bucket
    Removed,  // the row's latest operation in the bucket is its removal
    Moved,    // superseded, or a MOVE already
    Cleared,  // the bucket's leading CLEAR
};

struct Op {
    qint64 id = 0;
    qint64 firstId = 0;  // the first op id it stands for
    quint32 checksum = 0;
    QString op;
    QString table;
    QString rowId;
    Kind kind = Kind::Moved;
};

Kind kindOf(const QString& op, bool latest) {
    if (op == u"CLEAR"_s) return Kind::Cleared;
    if (!latest) return Kind::Moved;
    if (op == u"PUT"_s) return Kind::Live;
    if (op == u"REMOVE"_s) return Kind::Removed;
    return Kind::Moved;
}

}  // namespace

BucketCompactor::BucketCompactor(Store& store, QList<qint64> held)
    : store_(store),
      held_(std::move(held)) {
    std::sort(held_.begin(), held_.end());
}

bool BucketCompactor::spansHeld(qint64 fromOpId, qint64 toOpId) const {
    const auto found = std::lower_bound(held_.cbegin(), held_.cend(), fromOpId);
    return found != held_.cend() && *found < toOpId;
}

BucketCompactor::Result BucketCompactor::run() {
    Result result;
    const QList<SqlRow> buckets = store_.locked([](SqlDatabase& db) {
        return db.query(u"SELECT name, last_op_id, op_count FROM sync_buckets WHERE last_op_id > compacted_op_id"_s);
    });
    for (const SqlRow& bucket : buckets) {
        const QString name = bucket.value(0).toString();
        const qint64 lastOpId = bucket.value(1).toLongLong();
        ++result.buckets;
        result.opsBefore += bucket.value(2).toLongLong();
        qint64 removed = 0;
        for (Step at; !at.done;) {
            at = store_.locked([&](SqlDatabase& db) {
                SqlTransaction transaction(db);
                qint64 removedHere = 0;
                const Step next = step(db, name, at, removedHere);
                db.run(u"UPDATE sync_buckets SET op_count = op_count - ? WHERE name = ?"_s, {removedHere, name});
                if (next.done)
                    db.run(u"UPDATE sync_buckets SET compacted_op_id = ? WHERE name = ?"_s, {lastOpId, name});
                transaction.commit();
                removed += removedHere;
                return next;
            });
        }
        result.opsAfter += bucket.value(2).toLongLong() - removed;
    }
    return result;
}

BucketCompactor::Step BucketCompactor::step(SqlDatabase& db, const QString& bucket, const Step& at,
                                            qint64& removed) const {
    const QList<SqlRow> rows = db.query(
        u"SELECT o.op_id, COALESCE(o.first_op_id, o.op_id), o.checksum, o.op, o.table_name, o.row_id,"
        " r.last_op_id = o.op_id"
        " FROM sync_bucket_ops o LEFT JOIN sync_bucket_rows r"
        " ON r.table_name = o.table_name AND r.row_id = o.row_id AND r.bucket = o.bucket"
        " WHERE o.bucket = ? AND o.op_id > ? ORDER BY o.op_id LIMIT ?"_s,
        {bucket, at.from, kOpsPerStep});
    QList<Op> ops;
    ops.reserve(rows.size());
    for (const SqlRow& row : rows) {
        Op op{row.value(0).toLongLong(),
              row.value(1).toLongLong(),
              quint32(row.value(2).toLongLong()),
              row.value(3).toString(),
              row.value(4).toString(),
              row.value(5).toString()};
        op.kind = kindOf(op.op, row.value(6).toLongLong() == 1);
        ops.append(op);
    }

    // Rewrites ops[first..last] as one operation of `kind`.
    auto merge = [&](qsizetype first, qsizetype last, const QString& kind) {
        if (first == last && ops.at(first).op == kind) return;
        quint32 checksum = 0;
        for (qsizetype i = first; i <= last; ++i) {
            const Op& op = ops.at(i);
            checksum += op.checksum;
            // The removal no longer stands on its own: nothing needs the row's entry any more.
            if (op.kind == Kind::Removed)
                db.run(u"DELETE FROM sync_bucket_rows WHERE table_name = ? AND row_id = ? AND bucket = ? AND live = 0"_s,
                       {op.table, op.rowId, bucket});
        }
        const Op& end = ops.at(last);
        if (first == last) {
            db.run(u"UPDATE sync_bucket_ops SET op = ?, table_name = '', row_id = '', first_op_id = ? WHERE op_id = ?"_s,
                   {kind, end.firstId, end.id});
            return;
        }
        db.run(u"DELETE FROM sync_bucket_ops WHERE bucket = ? AND op_id BETWEEN ? AND ?"_s,
               {bucket, ops.at(first).id, end.id});
        db.run(
            u"INSERT INTO sync_bucket_ops (op_id, bucket, table_name, row_id, op, checksum, first_op_id)"
            " VALUES (?, ?, '', '', ?, ?, ?)"_s,
            {end.id, bucket, kind, qint64(checksum), ops.at(first).firstId});
        removed += last - first;
    };

    const QString move = u"MOVE"_s;
    const QString clear = u"CLEAR"_s;
    bool leading = at.leading;
    qsizetype runStart = -1;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Op& op = ops.at(i);
        if (leading) {
            if (op.kind != Kind::Live) continue;
            if (i > 0) merge(0, i - 1, clear);
            leading = false;
        } else if (op.kind == Kind::Moved) {
            if (runStart >= 0 && spansHeld(ops.at(i - 1).id, op.id)) {
                merge(runStart, i - 1, move);
                runStart = -1;
            }
            if (runStart < 0) runStart = i;
        } else if (runStart >= 0) {
            merge(runStart, i - 1, move);
            runStart = -1;
        }
    }
    bool open = false;  // the last operation may go on merging with the ones after it
    if (leading && !ops.isEmpty()) {
        merge(0, ops.size() - 1, clear);
        open = true;
    } else if (runStart >= 0) {
        merge(runStart, ops.size() - 1, move);
        open = true;
    }

    if (ops.size() < kOpsPerStep) return {0, leading, true};
    // The next step reads the last operation again when it may merge on.
    return {open ? ops.last().id - 1 : ops.last().id, leading, false};
}

}  // namespace tarvesk::server
