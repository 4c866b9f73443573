#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvesk::server {

class SqlDatabase;
class Store;

// Shrinks the bucket log so that a device's first sync costs what the data holds, not its history,
// without changing what any device ends up with:
// - an operation whose row was written again later in its bucket becomes a MOVE (same op id, same
//   checksum);
// - consecutive MOVEs merge into one MOVE at the last op id, carrying the sum of their checksums;
// - everything before a bucket's first live row (moves, and the removals of rows that left) merges into
//   one CLEAR at the last op id with the sum of their checksums: a device that receives it drops what it
//   held of the bucket, so a removal folded into it still removes the row.
// A bucket's checksum and last op id stay what they were, so every checkpoint the server issues from now
// on checks out. A merged MOVE remembers the first op id it stands for: a device whose position lies
// inside one would count part of it twice, so the stream gives it the bucket again from its start
// (SyncStream). To spare the devices that resume from a known position, no merged MOVE spans one of
// `held`. A removal after a bucket's first live row stays as it is: a device holding that row needs it.
// A bucket compacted before is not read again from its start: only its operations written since, and
// around each older operation they superseded the stretch between the live rows on either side (the most
// a new MOVE can merge with), so a run costs what changed, not what the bucket holds.
class BucketCompactor {
public:
    struct Result {
        int buckets = 0;  // buckets looked at
        qint64 opsBefore = 0;
        qint64 opsAfter = 0;
        qint64 opsRead = 0;  // operations read to compact them
    };

    // Operations read per transaction: the store's lock is given back between two of them, so writers
    // wait at most one step.
    static constexpr int kOpsPerStep = 20000;

    // `held`: positions (op ids) devices are known to resume from.
    BucketCompactor(Store& store, QList<qint64> held);

    // Compacts every bucket that changed since it was last compacted.
    Result run();

private:
    struct Step {
        qint64 from = 0;  // the next step reads the bucket's operations after this op id
        bool leading = true;
        bool done = false;
    };
    // A stretch of a bucket to compact: the operations after `from` up to `to`.
    struct Stretch {
        qint64 from = 0;
        bool leading = true;  // no live row lies before it
        qint64 to = 0;
    };
    // The older operations (up to `compactedTo`) whose rows were written again after it, in order.
    QList<qint64> supersededSince(const QString& bucket, qint64 compactedTo) const;
    // Compacts the stretch around `opId`, or from before it to the bucket's end; `done` marks the
    // bucket compacted up to that op id once the stretch is. Answers the stretch's last op id.
    qint64 compactAround(const QString& bucket, qint64 opId, bool toEnd, std::optional<qint64> done,
                         Result& result, qint64& removed) const;
    static Stretch stretchAround(SqlDatabase& db, const QString& bucket, qint64 opId, bool toEnd);
    // One transaction's worth of one stretch.
    Step step(SqlDatabase& db, const QString& bucket, const Step& at, qint64 to, qint64& removed,
              qint64& read) const;
    bool spansHeld(qint64 fromOpId, qint64 toOpId) const;

    Store& store_;
    QList<qint64> held_;  // sorted
};

}  // namespace tarvesk::server
