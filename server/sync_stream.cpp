/*
 * Turns the bucket log into the JSON lines a device reads, one round at a time. beginRound() opens
 * a read transaction, compares the user's buckets with what the device was last told, queues the
 * checkpoint line and leaves a cursor for each bucket with operations to send. nextLine() empties
 * that queue, walks the cursors through dataLine() and closes the transaction with the completing
 * line. sent_, after_ and writeCheckpoint_ carry the device's state from one round to the next, so
 * later rounds send only differences. nextLine() is meant to be called while inRound() holds, and
 * beginRound() while it does not.
 */
#include "server/sync_stream.h"

#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/json_text.h"
#include "server/row_store.h"
#include "server/sync_rules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void badRequest(const QString& why) { throw ApiError(400, u"PGRST102"_s, why); }

// An op id as the protocol writes it: a decimal string.
void appendOpId(QByteArray& out, qint64 opId) {
    // Quoted because a reader that keeps JSON numbers as doubles loses exactness above 2^53.
    out.append('"');
    out.append(QByteArray::number(opId));
    out.append('"');
}

// Packs the ids into one JSON array, so a list of any length binds to the single placeholder
// inside json_each(?).
QString idList(const QStringList& ids) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

}  // namespace

// A missing or null client_id becomes an empty one. buckets may be missing but not null, while
// parameters may be either; only the text "all" under history switches allHistory on.
SyncRequest SyncRequest::parse(const QJsonObject& body) {
    SyncRequest request;
    const QJsonValue clientId = body.value(u"client_id"_s);
    if (!clientId.isUndefined() && !clientId.isNull() && !clientId.isString())
        badRequest(u"client_id must be a text"_s);
    request.clientId = clientId.toString();
    const QJsonValue buckets = body.value(u"buckets"_s);
    if (!buckets.isUndefined() && !buckets.isArray()) badRequest(u"buckets must be a list"_s);
    for (const QJsonValue& entry : buckets.toArray()) {
        // An entry that is not an object becomes an empty one here and is refused below for its
        // missing name.
        const QJsonObject bucket = entry.toObject();
        const QJsonValue name = bucket.value(u"name"_s);
        const QJsonValue after = bucket.value(u"after"_s);
        bool ok = false;
        // Both "17" and 17 give 17. A missing id, a fraction such as 1.5 or a text such as "abc"
        // leaves ok false, and "-3" parses but fails the check for negatives.
        const qint64 opId = after.isString() ? after.toString().toLongLong(&ok) : after.toInteger(-1);
        if (after.isDouble()) ok = opId >= 0;
        if (!name.isString() || !ok || opId < 0) badRequest(u"each bucket needs a name and an operation id"_s);
        // A bucket listed twice keeps its last position.
        request.after.insert(name.toString(), opId);
    }
    const QJsonValue parameters = body.value(u"parameters"_s);
    if (!parameters.isUndefined() && !parameters.isNull() && !parameters.isObject())
        badRequest(u"parameters must be an object"_s);
    request.allHistory = parameters.toObject().value(u"history"_s).toString() == u"all"_s;
    return request;
}

SyncStream::SyncStream(const QString& databasePath, const ServerSchema& schema, QString userId, SyncRequest request)
    : db_(databasePath),
      schema_(schema),
      userId_(std::move(userId)),
      request_(std::move(request)) {
    // Starts as what the device says it holds and then moves on with each round.
    after_ = request_.after;
}

SyncStream::~SyncStream() {
    try {
        endSnapshot();
    } catch (const SqlError&) {
        // The connection closes next; nothing was written.
    }
}

void SyncStream::endSnapshot() {
    if (!inSnapshot_) return;
    // Cleared before the COMMIT, so that the destructor does not try a failed one again.
    inSnapshot_ = false;
    db_.exec(u"COMMIT"_s);
}

QByteArray SyncStream::keepAliveLine(qint64 secondsLeft) {
    // A negative remainder is written as 0.
    return "{\"token_expires_in\":" + QByteArray::number(std::max<qint64>(secondsLeft, 0)) + "}\n";
}

// A bucket b with checksum 12 and 5 operations becomes
// {"bucket":"b","checksum":12,"priority":3,"count":5}. The caller puts the commas between buckets.
void SyncStream::appendBucket(QByteArray& out, const QString& name, const BucketState& state) {
    out.append("{\"bucket\":");
    json_text::appendString(out, name);
    out.append(",\"checksum\":" + QByteArray::number(state.checksum) +
               ",\"priority\":3,\"count\":" + QByteArray::number(state.count) + '}');
}

// Prepares the whole round before any line goes out. When it returns false or throws, the
// transaction is already over; when it returns true, the transaction stays open until nextLine()
// has sent the completing line.
bool SyncStream::beginRound() {
    // A deferred transaction: the snapshot is taken by the first read and holds for the whole round.
    db_.exec(u"BEGIN"_s);
    inSnapshot_ = true;
    try {
        // The newest operation of the whole log, not only of this user's buckets; 0 while the log
        // is empty.
        checkpoint_ = db_.queryOne(u"SELECT COALESCE(MAX(op_id), 0) FROM sync_bucket_ops"_s)->value(0).toLongLong();
        RowStore rows(db_);
        // Access is read in the same snapshot as the log, so a resource granted or withdrawn shows
        // up in this round as a bucket added or removed.
        const QStringList resources = AccessRules(rows, schema_).resources(userId_);
        const QStringList buckets = SyncRules::bucketsFor(userId_, resources, request_.allHistory);
        QHash<QString, BucketState> states;
        for (const QString& bucket : buckets) {
            const auto row =
                db_.queryOne(u"SELECT last_op_id, checksum, op_count FROM sync_buckets WHERE name = ?"_s, {bucket});
            // A bucket without a stored row is still announced, with zeros, so the device learns
            // that it has it.
            states.insert(bucket, row ? BucketState{row->value(0).toLongLong(), row->value(1).toLongLong(),
                                                    row->value(2).toLongLong()}
                                      : BucketState{});
        }
        // Stays unset, and goes out as null, without a client id or before the device's first
        // write checkpoint.
        std::optional<qint64> writeCheckpoint;
        if (!request_.clientId.isEmpty()) {
            const auto row =
                db_.queryOne(u"SELECT checkpoint FROM sync_write_checkpoints WHERE user_id = ? AND client_id = ?"_s,
                             {userId_, request_.clientId});
            if (row) writeCheckpoint = row->value(0).toLongLong();
        }

        QByteArray line;
        const QByteArray writeCheckpointJson =
            writeCheckpoint ? '"' + QByteArray::number(*writeCheckpoint) + '"' : QByteArray("null");
        if (!started_) {
            line = "{\"checkpoint\":{\"last_op_id\":";
            appendOpId(line, checkpoint_);
            line += ",\"write_checkpoint\":" + writeCheckpointJson + ",\"buckets\":[";
            for (qsizetype i = 0; i < buckets.size(); ++i) {
                if (i) line += ',';
                appendBucket(line, buckets.at(i), states.value(buckets.at(i)));
            }
            line += "]}}\n";
        } else {
            QStringList updated;
            QStringList removed;
            // If the device was told of a and b, and now a is unchanged, b is gone and c is new,
            // then updated holds c and removed holds b. The comparison covers the last operation
            // and the count besides the checksum.
            for (const QString& bucket : buckets)
                if (!sent_.contains(bucket) || sent_.value(bucket) != states.value(bucket)) updated.append(bucket);
            for (auto it = sent_.constBegin(); it != sent_.constEnd(); ++it)
                if (!states.contains(it.key())) removed.append(it.key());
            // A new write checkpoint alone is enough for a round, with both lists empty.
            // Operations in other users' buckets raise checkpoint_ but start none.
            if (updated.isEmpty() && removed.isEmpty() && writeCheckpoint == writeCheckpoint_) {
                endSnapshot();
                return false;
            }
            line = "{\"checkpoint_diff\":{\"last_op_id\":";
            appendOpId(line, checkpoint_);
            line += ",\"write_checkpoint\":" + writeCheckpointJson + ",\"updated_buckets\":[";
            for (qsizetype i = 0; i < updated.size(); ++i) {
                if (i) line += ',';
                appendBucket(line, updated.at(i), states.value(updated.at(i)));
            }
            line += "],\"removed_buckets\":[";
            for (qsizetype i = 0; i < removed.size(); ++i) {
                if (i) line += ',';
                json_text::appendString(line, removed.at(i));
            }
            line += "]}}\n";
        }

        cursors_.clear();
        for (const QString& bucket : buckets) {
            const qint64 after = after_.value(bucket, 0);
            const qint64 upTo = states.value(bucket).lastOpId;
            // A device at 40 in a bucket that ends at 55 gets a cursor for 41 to 55; a device
            // already at 55 gets none.
            if (upTo > after) cursors_.append(cursorFor(bucket, after, upTo));
            // Moves on before the data is sent, which holds because the next round starts only
            // after this one is drained. The maximum keeps a position beyond the bucket's end from
            // going backwards.
            after_.insert(bucket, std::max(after, upTo));
        }
        // Positions of buckets the user no longer receives are forgotten, so a bucket that comes
        // back later is sent from its start.
        for (auto it = after_.begin(); it != after_.end();)
            it = states.contains(it.key()) ? std::next(it) : after_.erase(it);
        sent_ = states;
        writeCheckpoint_ = writeCheckpoint;
        started_ = true;
        pending_ = {line};
        inRound_ = true;
        return true;
    } catch (...) {
        // Cleared so that the destructor does not COMMIT a transaction that was rolled back here.
        inSnapshot_ = false;
        db_.exec(u"ROLLBACK"_s);
        throw;
    }
}

QByteArray SyncStream::nextLine() {
    if (!pending_.isEmpty()) return pending_.takeFirst();
    while (!cursors_.isEmpty()) {
        // dataLine() moves the cursor on in place, so the same one is asked again until it answers
        // with an empty line.
        QByteArray line = dataLine(cursors_.first());
        if (!line.isEmpty()) return line;
        cursors_.removeFirst();
    }
    // Not earlier: the data lines must be read from the same state as the checksums in the
    // checkpoint line.
    endSnapshot();
    inRound_ = false;
    QByteArray line = "{\"checkpoint_complete\":{\"last_op_id\":";
    appendOpId(line, checkpoint_);
    return line + "}}\n";
}

SyncStream::Cursor SyncStream::cursorFor(const QString& bucket, qint64 after, qint64 upTo) {
    // A device at 0 holds nothing of the bucket, so nothing can be counted twice.
    if (after > 0) {
        // For a device at 30, a next operation 50 that is a MOVE with first_op_id 20 reaches back
        // into what it holds, so the bucket restarts. With first_op_id 31 the MOVE lies wholly
        // ahead and the device simply continues.
        const auto next = db_.queryOne(
            u"SELECT op, first_op_id FROM sync_bucket_ops WHERE bucket = ? AND op_id > ? ORDER BY op_id LIMIT 1"_s,
            {bucket, after});
        // The device holds part of what one MOVE now stands for and would count that part twice: it takes
        // the bucket again from its start, behind a CLEAR that drops what it held.
        if (next && next->value(0).toString() == u"MOVE"_s && !next->value(1).isNull() &&
            next->value(1).toLongLong() <= after)
            return {bucket, 0, upTo, true};
    }
    return {bucket, after, upTo, false};
}

// Writes up to kOpsPerLine operations and moves the cursor to the last of them: 2500 operations
// make lines of 1000, 1000 and 500, and the fourth call returns an empty line.
QByteArray SyncStream::dataLine(Cursor& cursor) {
    // The last selected column is 1 when the operation is the newest for its row in this bucket.
    // Where the join finds no row it is null, which reads as 0 below and counts as superseded.
    const QList<SqlRow> ops = db_.query(
        u"SELECT o.op_id, o.table_name, o.row_id, o.op, o.checksum, r.last_op_id = o.op_id"
        " FROM sync_bucket_ops o LEFT JOIN sync_bucket_rows r"
        " ON r.table_name = o.table_name AND r.row_id = o.row_id AND r.bucket = o.bucket"
        " WHERE o.bucket = ? AND o.op_id > ? AND o.op_id <= ? ORDER BY o.op_id LIMIT ?"_s,
        {cursor.bucket, cursor.after, cursor.upTo, kOpsPerLine});
    if (ops.isEmpty()) return {};
    cursor.after = ops.last().value(0).toLongLong();
    // A log that already begins with a CLEAR needs no second one.
    const bool clearFirst = cursor.clearFirst && ops.first().value(3).toString() != u"CLEAR"_s;
    // Only the bucket's first line may carry the added CLEAR; on a later line it would drop what
    // the lines before it delivered.
    cursor.clearFirst = false;

    // The current rows of the operations that are their row's latest PUT, read per table.
    QHash<QString, QStringList> wanted;
    for (const SqlRow& op : ops)
        if (op.value(5).toLongLong() == 1 && op.value(3).toString() == u"PUT"_s)
            wanted[op.value(1).toString()].append(op.value(2).toString());
    QHash<QString, QHash<QString, QByteArray>> data;
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        const TableDefinition* table = schema_.table(it.key());
        // Operations of a table the schema lacks find no text below and go out as REMOVE.
        if (!table) continue;
        QHash<QString, QByteArray>& texts = data[it.key()];
        const QList<SqlRow> rows =
            db_.query(u"SELECT id, "_s + RowStore::columnList(*table) + u" FROM "_s + quoted(table->name) +
                          u" WHERE id IN (SELECT value FROM json_each(?))"_s,
                      {idList(it.value())});
        for (const SqlRow& row : rows) {
            QByteArray text = "{";
            for (qsizetype c = 0; c < table->columns.size(); ++c) {
                // Column 0 of the result is the id, so the table's column c sits at c + 1.
                const QVariant& value = row.at(c + 1);
                if (value.isNull()) continue;
                // Looks at the text and not at c, because the first columns may have been skipped
                // as null.
                if (text.size() > 1) text += ',';
                json_text::appendString(text, table->columns.at(c).name);
                text += ':';
                json_text::appendValue(text, value);
            }
            text += '}';
            texts.insert(row.at(0).toString(), text);
        }
    }

    QByteArray line = "{\"data\":{\"bucket\":";
    json_text::appendString(line, cursor.bucket);
    line += ",\"data\":[";
    bool first = true;
    if (clearFirst) {
        // Its op id only has to come before the bucket's first one.
        line += "{\"op_id\":";
        // With a first operation of 12 the CLEAR is numbered 11. Its checksum of 0 adds nothing to
        // the bucket's total.
        appendOpId(line, ops.first().value(0).toLongLong() - 1);
        line += ",\"op\":\"CLEAR\",\"checksum\":0}";
        first = false;
    }
    for (const SqlRow& op : ops) {
        if (!first) line += ',';
        first = false;
        const qint64 opId = op.value(0).toLongLong();
        const QString table = op.value(1).toString();
        const QString rowId = op.value(2).toString();
        const QString kind = op.value(3).toString();
        const QByteArray checksum = QByteArray::number(op.value(4).toLongLong());
        const bool latest = op.value(5).toLongLong() == 1;
        line += "{\"op_id\":";
        appendOpId(line, opId);
        // Tested before latest, or a CLEAR that is no row's newest operation would go out as a
        // MOVE.
        if (kind == u"CLEAR"_s) {
            line += ",\"op\":\"CLEAR\",\"checksum\":" + checksum + '}';
            continue;
        }
        if (!latest) {
            // Superseded (or compacted into a MOVE): only its checksum still counts.
            line += ",\"op\":\"MOVE\",\"checksum\":" + checksum + '}';
            continue;
        }
        // Points into data, which must not change while the line is being built.
        const QByteArray* text = nullptr;
        if (const auto texts = data.constFind(table); texts != data.constEnd()) {
            if (const auto found = texts->constFind(rowId); found != texts->constEnd()) text = &*found;
        }
        // A latest PUT whose row is gone cannot happen inside one snapshot; serve it as a removal.
        const bool put = op.value(3).toString() == u"PUT"_s && text;
        line += put ? ",\"op\":\"PUT\",\"object_type\":" : ",\"op\":\"REMOVE\",\"object_type\":";
        json_text::appendString(line, table);
        line += ",\"object_id\":";
        json_text::appendString(line, rowId);
        if (put) {
            line += ",\"data\":";
            // The row travels as a JSON text inside a JSON string, so its own quotes are escaped a
            // second time.
            json_text::appendString(line, *text);
        }
        line += ",\"checksum\":" + checksum + '}';
    }
    line += "]}}\n";
    return line;
}

}  // namespace tarvesk::server
