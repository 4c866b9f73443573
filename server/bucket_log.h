#pragma once

#include "server/row_store.h"

#include <optional>

namespace tarvesk::server {

class SqlDatabase;

// The per-bucket operation log the sync stream serves. Every net change of a row appends operations:
// a PUT in the bucket the row belongs to now and a REMOVE in any bucket it left. Each operation has a
// 32-bit checksum; a bucket's checksum is the sum of all its operations' checksums modulo 2^32, which
// is what a device adds up from the operations it receives. A superseded operation is served as a MOVE
// carrying only its checksum, until BucketCompactor rewrites it (MOVE, CLEAR, first_op_id).
//   sync_bucket_ops   op_id (the stream's checkpoint counter), bucket, table_name, row_id, op, checksum,
//                     first_op_id (of a merged operation: the first op id it stands for)
//   sync_bucket_rows  per row and bucket: its latest op_id, whether it is in the bucket, its age
//   sync_buckets      per bucket: latest op_id, checksum, number of operations, compacted up to which op
//   sync_state        "history_cutoff_ms": rows older than this live in the history buckets
// Runs inside the writer's transaction.
class BucketLog {
public:
    explicit BucketLog(SqlDatabase& db);

    // Logs the row's new state; `now` is nothing when the row is gone.
    void record(const TableDefinition& table, const QString& id, const std::optional<RowValues>& now);

    // Sets the window's cutoff and moves the rows that crossed it between the recent and history
    // buckets. Returns how many rows moved.
    int applyCutoff(const ServerSchema& schema, qint64 cutoffMs);

    // Logs every row of every synced table when the log is empty (a file from before the log existed).
    void seedIfEmpty(const ServerSchema& schema);

    static qint64 cutoff(SqlDatabase& db);
    // The checksum of one operation, from its identity.
    static quint32 opChecksum(qint64 opId, const QString& bucket, const QString& table, const QString& rowId,
                              const QString& op);

private:
    void append(const QString& bucket, const TableDefinition& table, const QString& id, const char* op,
                const std::optional<qint64>& ageMs);

    SqlDatabase& db_;
    qint64 cutoffMs_;
    qint64 nextOpId_;
};

}  // namespace tarvesk::server
