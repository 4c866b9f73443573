/*
 * Turns changes of rows into numbered operations in the log of the bucket each row belongs to. A
 * change is first placed by the sync rules, then appended as a PUT there and a REMOVE wherever
 * else the row was live. Each append also updates the row's entry and the bucket's totals; no
 * transaction is opened here, so the caller's must hold the three together. Op ids are counted in
 * memory from the log's highest, so two instances must not write side by side.
 */
#include "server/bucket_log.h"

#include "server/sql_database.h"
#include "server/sync_rules.h"

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the stored 64-bit sum within 32 bits, so it equals the wrapping sum that compaction
// computes.
constexpr qint64 kChecksumMask = 0xffffffffLL;

}  // namespace

// An empty log starts at op id 1. Compaction leaves a merged operation at its last id, so the
// maximum does not fall and no id is given out twice.
BucketLog::BucketLog(SqlDatabase& db)
    : db_(db),
      cutoffMs_(cutoff(db)),
      nextOpId_(db.queryOne(u"SELECT COALESCE(MAX(op_id), 0) + 1 FROM sync_bucket_ops"_s)->value(0).toLongLong()) {}

qint64 BucketLog::cutoff(SqlDatabase& db) {
    const auto row = db.queryOne(u"SELECT value FROM sync_state WHERE key = 'history_cutoff_ms'"_s);
    return row ? row->value(0).toLongLong() : 0;
}

// The row's values are not part of it; two PUTs of the same row differ by their op id.
quint32 BucketLog::opChecksum(qint64 opId, const QString& bucket, const QString& table, const QString& rowId,
                              const QString& op) {
    // FNV-1a over the operation's identity: cheap, stable, and spread over all 32 bits.
    const QByteArray key = (QString::number(opId) + u'/' + bucket + u'/' + table + u'/' + rowId + u'/' + op).toUtf8();
    quint32 hash = 2166136261u;
    for (const char byte : key) {
        // Without the cast, a signed char above 127 would be sign-extended and flip the upper bits
        // as well.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// `now` is empty for a deleted row. A row that moves from bucket A to B gets a REMOVE in A and a
// PUT in B; one that stays gets just a PUT, since its values may have changed; one without a
// placement gets REMOVEs only.
void BucketLog::record(const TableDefinition& table, const QString& id, const std::optional<RowValues>& now) {
    std::optional<SyncRules::Placement> target;
    if (now) target = SyncRules::place(table, *now, cutoffMs_);
    // Entries with live = 0 are left out, so a bucket the row has already left gets no second
    // REMOVE.
    const QList<SqlRow> current = db_.query(
        u"SELECT bucket FROM sync_bucket_rows WHERE table_name = ? AND row_id = ? AND live = 1"_s, {table.name, id});
    for (const SqlRow& row : current) {
        const QString bucket = row.value(0).toString();
        if (!target || bucket != target->bucket) append(bucket, table, id, "REMOVE", std::nullopt);
    }
    if (target) append(target->bucket, table, id, "PUT", target->ageMs);
}

void BucketLog::append(const QString& bucket, const TableDefinition& table, const QString& id, const char* op,
                       const std::optional<qint64>& ageMs) {
    const qint64 opId = nextOpId_++;
    const QString opName = QString::fromLatin1(op);
    const qint64 checksum = opChecksum(opId, bucket, table.name, id, opName);
    const bool live = opName == u"PUT"_s;
    db_.run(
        u"INSERT INTO sync_bucket_ops (op_id, bucket, table_name, row_id, op, checksum) VALUES (?, ?, ?, ?, ?, ?)"_s,
        {opId, bucket, table.name, id, opName, checksum});
    // One entry per row and bucket, pointing at the newest operation; moving last_op_id is what
    // makes the previous operation superseded for compaction. A REMOVE keeps the entry, with live
    // 0 and no age.
    db_.run(
        u"INSERT INTO sync_bucket_rows (table_name, row_id, bucket, last_op_id, live, age_ms)"
        " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (table_name, row_id, bucket) DO UPDATE SET"
        " last_op_id = excluded.last_op_id, live = excluded.live, age_ms = excluded.age_ms"_s,
        {table.name, id, bucket, opId, qlonglong(live), ageMs ? QVariant(*ageMs) : QVariant()});
    // Raises last_op_id but leaves compacted_op_id alone, which is how compaction recognizes a
    // changed bucket.
    db_.run(
        u"INSERT INTO sync_buckets (name, last_op_id, checksum, op_count) VALUES (?, ?, ?, 1)"
        " ON CONFLICT (name) DO UPDATE SET last_op_id = excluded.last_op_id,"
        " checksum = (checksum + excluded.checksum) & ?, op_count = op_count + 1"_s,
        {bucket, opId, checksum, kChecksumMask});
}

int BucketLog::applyCutoff(const ServerSchema& schema, qint64 cutoffMs) {
    db_.run(
        u"INSERT INTO sync_state (key, value) VALUES ('history_cutoff_ms', ?)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value"_s,
        {cutoffMs});
    // Must precede the calls to record, which place rows by this member: with the old cutoff they
    // would land in the bucket they are meant to leave.
    cutoffMs_ = cutoffMs;
    QList<SqlRow> crossing;
    // Gathers rows on the wrong side in both directions, so the cutoff may move either way. At
    // 1000, a recent row aged 999 crosses and one at 1000 stays; a history row at 1000 crosses
    // back. A null age matches neither. The list is complete before record changes the entries it
    // is read from.
    for (const auto& [recent, history] : SyncRules::windowedBuckets()) {
        crossing += db_.query(
            u"SELECT table_name, row_id FROM sync_bucket_rows"
            " WHERE bucket = ? AND live = 1 AND age_ms < ?"_s,
            {recent, cutoffMs});
        crossing += db_.query(
            u"SELECT table_name, row_id FROM sync_bucket_rows"
            " WHERE bucket = ? AND live = 1 AND age_ms >= ?"_s,
            {history, cutoffMs});
    }
    RowStore rows(db_);
    for (const SqlRow& row : crossing) {
        const TableDefinition* table = schema.table(row.value(0).toString());
        if (!table) continue;
        const QString id = row.value(1).toString();
        record(*table, id, rows.find(*table, id));
    }
    // Counts the rows found, including any skipped because the schema has no such table.
    return int(crossing.size());
}

// Logs a PUT for each existing row that has a placement, but only while the log holds no operation
// at all.
void BucketLog::seedIfEmpty(const ServerSchema& schema) {
    if (db_.queryOne(u"SELECT 1 FROM sync_bucket_ops LIMIT 1"_s)) return;
    for (const TableDefinition& table : schema.tables()) {
        // The id comes first, so the row's own columns start at index 1, the offset passed to
        // rowFromSql.
        const QList<SqlRow> all = db_.query(u"SELECT id, "_s + RowStore::columnList(table) + u" FROM "_s +
                                            quoted(table.name) + u" ORDER BY id"_s);
        for (const SqlRow& row : all) record(table, row.value(0).toString(), RowStore::rowFromSql(table, row, 1));
    }
}

}  // namespace tarvesk::server
