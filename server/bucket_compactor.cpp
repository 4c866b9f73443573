/*
 * Rewrites the stored operations of each changed bucket in place, turning superseded ones into
 * MOVEs and the front of the bucket into a CLEAR. For a bucket compacted before, a run first
 * repairs the stretches around older operations that newer ones superseded, then compacts the
 * tail. Each stretch is walked in short transactions that hand only a position and the leading
 * state to the next. The bucket is marked compacted in the tail's last transaction, so an
 * interrupted run is taken up again by a later one, which finds the finished merges in place.
 */
#include "server/bucket_compactor.h"

#include "server/sql_database.h"
#include "server/store.h"

#include <algorithm>
#include <limits>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Kind {
    Live,     // the row's latest PUT in the bucket
    Removed,  // the row's latest operation in the bucket is its removal
    Moved,    // superseded, or a MOVE already
    Cleared,  // the bucket's leading CLEAR
};

// One log row as read. `id` is where it stands in the log, and firstId lies below it once earlier
// operations have been merged into it.
struct Op {
    qint64 id = 0;
    qint64 firstId = 0;  // the first op id it stands for
    quint32 checksum = 0;
    QString op;
    QString table;
    QString rowId;
    Kind kind = Kind::Moved;
};

// `latest` says that the row's entry in sync_bucket_rows points at this operation. A PUT at 12
// whose entry says 40 is Moved.
Kind kindOf(const QString& op, bool latest) {
    // Must come before the test of `latest`: a CLEAR carries no table or row, so no entry points
    // at it and it would pass for a MOVE.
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
    // spansHeld searches by halves and needs the order.
    std::sort(held_.begin(), held_.end());
}

// Tells whether joining two neighbouring operations would put a held position inside the result.
// Joining 8 and 12 is barred by a device at 8 or 11, which has the first but not the second; one
// at 7 has neither and one at 12 has both.
bool BucketCompactor::spansHeld(qint64 fromOpId, qint64 toOpId) const {
    const auto found = std::lower_bound(held_.cbegin(), held_.cend(), fromOpId);
    return found != held_.cend() && *found < toOpId;
}

BucketCompactor::Result BucketCompactor::run() {
    Result result;
    // A snapshot: the marks and counts below come from it. Operations written during the run have
    // ids above lastOpId, so their bucket is picked up again next time.
    const QList<SqlRow> buckets = store_.locked([](SqlDatabase& db) {
        return db.query(
            u"SELECT name, last_op_id, op_count, compacted_op_id FROM sync_buckets WHERE last_op_id > compacted_op_id"_s);
    });
    for (const SqlRow& bucket : buckets) {
        const QString name = bucket.value(0).toString();
        const qint64 lastOpId = bucket.value(1).toLongLong();
        const qint64 compactedTo = bucket.value(3).toLongLong();
        ++result.buckets;
        result.opsBefore += bucket.value(2).toLongLong();
        qint64 removed = 0;
        qint64 covered = 0;  // the stretches compacted so far end here
        // The ids ascend, so one inside a finished stretch can be skipped. With 30, 45 and 90, and
        // a stretch around 30 that ends at 60, only 30 and 90 start one.
        for (const qint64 opId : supersededSince(name, compactedTo))
            if (opId > covered) covered = compactAround(name, opId, false, std::nullopt, result, removed);
        // The tail comes last because it sets the mark. In a bucket never compacted, compactedTo
        // is 0, no live row lies before op 1, and this call covers the whole bucket.
        compactAround(name, compactedTo + 1, true, lastOpId, result, removed);
        result.opsAfter += bucket.value(2).toLongLong() - removed;
    }
    return result;
}

// Pages through the operations after `compactedTo` and collects the older PUT or REMOVE of the
// same row. The left join also returns new operations without an older one, so they count towards
// the page and the lock is not held while searching on for matches.
QList<qint64> BucketCompactor::supersededSince(const QString& bucket, qint64 compactedTo) const {
    QList<qint64> superseded;
    if (compactedTo == 0) return superseded;  // never compacted: the whole bucket is read anyway
    for (qint64 from = compactedTo;;) {
        const QList<SqlRow> rows = store_.locked([&](SqlDatabase& db) {
            return db.query(
                u"SELECT n.op_id, old.op_id FROM sync_bucket_ops n LEFT JOIN sync_bucket_ops old"
                " ON old.table_name = n.table_name AND old.row_id = n.row_id AND old.bucket = n.bucket"
                " AND old.op IN ('PUT', 'REMOVE') AND old.op_id <= ?"
                " WHERE n.bucket = ? AND n.op_id > ? ORDER BY n.op_id LIMIT ?"_s,
                {compactedTo, bucket, from, kOpsPerStep});
        });
        for (const SqlRow& row : rows)
            if (!row.value(1).isNull()) superseded.append(row.value(1).toLongLong());
        // A full page may be the last one; the next query then comes back empty and ends the loop.
        if (rows.size() < kOpsPerStep) break;
        from = rows.last().value(0).toLongLong();
    }
    // The pages follow the new operations, not the old, and a row written several times since
    // names the same old operation each time. The caller needs each id once, ascending.
    std::sort(superseded.begin(), superseded.end());
    superseded.erase(std::unique(superseded.begin(), superseded.end()), superseded.end());
    return superseded;
}

// Finds the limits within which a change at `opId` can cause merging. With live PUTs at 10 and 20,
// op 15 gives from 10 and to 20: the first is left out of the reading, the second is read and ends
// the run.
BucketCompactor::Stretch BucketCompactor::stretchAround(SqlDatabase& db, const QString& bucket, qint64 opId,
                                                        bool toEnd) {
    // A live row ends whatever merges before it: compaction after it goes on as from a fresh start.
    const QString live =
        u"SELECT o.op_id FROM sync_bucket_ops o CROSS JOIN sync_bucket_rows r"
        " ON r.table_name = o.table_name AND r.row_id = o.row_id AND r.bucket = o.bucket AND r.last_op_id = o.op_id"
        " WHERE o.bucket = ? AND "_s;
    Stretch stretch;
    // Only a live PUT will do here, not a standing removal: whether one lies before `opId` decides
    // if the stretch belongs to the CLEAR, which takes removals in.
    if (const auto before = db.queryOne(live + u"o.op_id < ? AND o.op = 'PUT' ORDER BY o.op_id DESC LIMIT 1"_s,
                                        {bucket, opId})) {
        stretch.from = before->value(0).toLongLong();
        stretch.leading = false;
    }
    // Stays at the maximum when no later operation ends the stretch, which then runs to the end of
    // the bucket.
    stretch.to = std::numeric_limits<qint64>::max();
    if (toEnd) return stretch;
    // In front of the first live row everything merges into the CLEAR; after it a standing removal ends a
    // MOVE as a live row does.
    const QString ends = stretch.leading ? u"o.op = 'PUT'"_s : u"o.op IN ('PUT', 'REMOVE')"_s;
    if (const auto after =
            db.queryOne(live + u"o.op_id > ? AND "_s + ends + u" ORDER BY o.op_id LIMIT 1"_s, {bucket, opId}))
        stretch.to = after->value(0).toLongLong();
    return stretch;
}

// Repeats step until the stretch is read through, giving up the lock between transactions. The
// limits are found once and kept for all of them.
qint64 BucketCompactor::compactAround(const QString& bucket, qint64 opId, bool toEnd, std::optional<qint64> done,
                                      Result& result, qint64& removed) const {
    std::optional<Stretch> stretch;
    Step at;
    while (!at.done) {
        at = store_.locked([&](SqlDatabase& db) {
            SqlTransaction transaction(db);
            // Found in the transaction that starts on it, so no write can slip in between.
            if (!stretch) {
                stretch = stretchAround(db, bucket, opId, toEnd);
                at = {stretch->from, stretch->leading, false};
            }
            qint64 removedHere = 0;
            const Step next = step(db, bucket, at, stretch->to, removedHere, result.opsRead);
            // In the same transaction as the deletions, so op_count matches the log after every
            // step. The bucket's checksum needs no update, since merging keeps the sum.
            db.run(u"UPDATE sync_buckets SET op_count = op_count - ? WHERE name = ?"_s, {removedHere, bucket});
            // Set only with the last step: marked earlier, a bucket whose compaction stopped
            // halfway would count as finished.
            if (next.done && done)
                db.run(u"UPDATE sync_buckets SET compacted_op_id = ? WHERE name = ?"_s, {*done, bucket});
            transaction.commit();
            removed += removedHere;
            return next;
        });
    }
    return stretch->to;
}

BucketCompactor::Step BucketCompactor::step(SqlDatabase& db, const QString& bucket, const Step& at, qint64 to,
                                            qint64& removed, qint64& read) const {
    // The left join keeps MOVEs and CLEARs, which have no row entry; their last column is null and
    // reads as not latest. An operation never merged has no first_op_id and stands for itself.
    const QList<SqlRow> rows = db.query(
        u"SELECT o.op_id, COALESCE(o.first_op_id, o.op_id), o.checksum, o.op, o.table_name, o.row_id,"
        " r.last_op_id = o.op_id"
        " FROM sync_bucket_ops o LEFT JOIN sync_bucket_rows r"
        " ON r.table_name = o.table_name AND r.row_id = o.row_id AND r.bucket = o.bucket"
        " WHERE o.bucket = ? AND o.op_id > ? AND o.op_id <= ? ORDER BY o.op_id LIMIT ?"_s,
        {bucket, at.from, to, kOpsPerStep});
    read += rows.size();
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
        // Already in its final form, so compacting a finished stretch again writes nothing.
        if (first == last && ops.at(first).op == kind) return;
        // Unsigned 32-bit addition wraps as the bucket's masked checksum does: 0xfffffff0 and 0x20
        // give 0x10.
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
        // A lone operation keeps its id and checksum and only loses its row and its kind.
        if (first == last) {
            db.run(u"UPDATE sync_bucket_ops SET op = ?, table_name = '', row_id = '', first_op_id = ? WHERE op_id = ?"_s,
                   {kind, end.firstId, end.id});
            return;
        }
        // The merged operation takes over the last id, so the old rows must go before it is
        // inserted. Ops 5, 6 and 9 become one at 9 with first_op_id 5, and `removed` grows by 2.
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
    // Start of the MOVE run being gathered, or -1 when there is none.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Op& op = ops.at(i);
        if (leading) {
            // Everything before the first live row is passed over, standing removals and an
            // earlier CLEAR included, and folded at once when that row turns up. Held positions
            // are not asked about here; they only split MOVEs.
            if (op.kind != Kind::Live) continue;
            if (i > 0) merge(0, i - 1, clear);
            leading = false;
        } else if (op.kind == Kind::Moved) {
            // The run ends before this operation and a new one starts on it, so the held position
            // falls between two MOVEs.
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

    // A short page means that the stretch is exhausted; `from` is not used after that.
    if (ops.size() < kOpsPerStep) return {0, leading, true};
    // The next step reads the last operation again when it may merge on.
    return {open ? ops.last().id - 1 : ops.last().id, leading, false};
}

}  // namespace tarvesk::server
