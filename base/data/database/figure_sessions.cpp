#include "base/data/database/figure_sessions.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/child_rows.h"
#include "base/data/database/synced_row_reader.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tarvesk {

namespace {

// What the figures read of each table; deleted_at comes last in each.
const ChildTable& figureSessionTable() {
    static const ChildTable table = childTable(
        QStringLiteral("machine_sessions"), QStringLiteral("production_date"), QStringLiteral("started_at, id"),
        {QStringLiteral("machine_id"), QStringLiteral("session_type"), QStringLiteral("production_date"),
         QStringLiteral("started_at"), QStringLiteral("ended_at"), QStringLiteral("conflict_status"),
         QStringLiteral("resolution"), QStringLiteral("deleted_at")});
    return table;
}

const ChildTable& figurePhaseTable() {
    static const ChildTable table =
        childTable(QStringLiteral("machine_phases"), QStringLiteral("session_id"), QStringLiteral("started_at, id"),
                   {QStringLiteral("session_id"), QStringLiteral("phase"), QStringLiteral("started_at"),
                    QStringLiteral("ended_at"), QStringLiteral("deleted_at")});
    return table;
}

const ChildTable& figurePauseTable() {
    static const ChildTable table =
        childTable(QStringLiteral("phase_pauses"), QStringLiteral("phase_id"), QStringLiteral("paused_at, id"),
                   {QStringLiteral("phase_id"), QStringLiteral("paused_at"), QStringLiteral("resumed_at"),
                    QStringLiteral("reason"), QStringLiteral("note"), QStringLiteral("deleted_at")});
    return table;
}

// The view's parent expression on an aliased stored table, which the table's index covers.
QString figureParentOf(const QString& alias, const ChildTable& table) {
    return QStringLiteral("CAST(json_extract(") + alias + QStringLiteral(".data, '$.") + table.parentColumn +
           QStringLiteral("') AS TEXT)");
}

// Every session of the days with each of its phases and each of their pauses, a row for each pause (or
// for a phase without one, or a session without phases), a session's rows together and a phase's rows
// together.
const QString& figureRangeSql() {
    static const QString sql =
        QStringLiteral(
            "SELECT s.id, s.data, p.id, p.data, z.id, z.data FROM "
            "ps_data__machine_sessions AS s LEFT JOIN ps_data__machine_phases AS p ON ") +
        figureParentOf(QStringLiteral("p"), figurePhaseTable()) +
        QStringLiteral(" = s.id LEFT JOIN ps_data__phase_pauses AS z ON ") +
        figureParentOf(QStringLiteral("z"), figurePauseTable()) + QStringLiteral(" = p.id WHERE ") +
        figureParentOf(QStringLiteral("s"), figureSessionTable()) + QStringLiteral(" BETWEEN ? AND ?");
    return sql;
}

QStringList figureColumnsOf(const ChildTable& table) {
    QStringList columns{QStringLiteral("id")};
    for (const SyncedRowReader::Field& field : table.fields) columns.append(QString::fromUtf8(field.key));
    return columns;
}

bool figurePhaseBefore(const SessionPhase& a, const SessionPhase& b) {
    return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : idBefore(a.id, b.id);
}

bool figurePauseBefore(const PhasePause& a, const PhasePause& b) {
    return a.pausedAt != b.pausedAt ? a.pausedAt < b.pausedAt : idBefore(a.id, b.id);
}

bool figureSessionBefore(const CookSession& a, const CookSession& b) {
    return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : idBefore(a.id, b.id);
}

// One row of one table as the statement gave it: its id and stored JSON, copied into a shared buffer.
struct StoredRow {
    enum class Table : quint8 { session, phase, pause };
    Table table = Table::session;
    qsizetype id = 0;  // where the id's bytes start in the buffer, then the JSON's
    qsizetype idSize = 0;
    qsizetype dataSize = 0;
};

// A run of the statement's rows, each session, phase and pause once, in the order they came: whole
// sessions, the first row a session's.
struct StoredPart {
    QByteArray bytes;
    QList<StoredRow> rows;
    qsizetype sessions = 0;
};

std::optional<QList<CookSession>> sessionsOf(const StoredPart& part);

// The statement's rows copied as they come, on the database thread, in parts that workers read while the
// statement goes on: the database thread serves the next statement sooner.
class StoredRows {
public:
    void add(const SqlRowView& row) {
        if (!plain_) return;
        const std::optional<QByteArrayView> session = row.text(0);
        if (!session) {
            plain_ = false;
            return;
        }
        if (!isLast(session_, *session)) {
            if (part_.sessions >= kPartSessions) handOver();
            if (!keep(StoredRow::Table::session, row, 0, *session)) return;
            ++part_.sessions;
            remember(session_, *session);
            phase_.clear();
        }
        const std::optional<QByteArrayView> phase = joined(row, 2);
        if (!phase) return;
        if (!isLast(phase_, *phase)) {
            if (!keep(StoredRow::Table::phase, row, 2, *phase)) return;
            remember(phase_, *phase);
        }
        // A phase's pauses come one to a row.
        if (const std::optional<QByteArrayView> pause = joined(row, 4)) keep(StoredRow::Table::pause, row, 4, *pause);
    }

    bool plain() const { return plain_; }
    // The reads of every part, the last one started now.
    QList<QFuture<std::optional<QList<CookSession>>>> finish() {
        if (part_.sessions > 0) handOver();
        return std::move(reads_);
    }

private:
    static constexpr qsizetype kPartSessions = 8192;

    void handOver() {
        const qsizetype bytes = part_.bytes.size();
        const qsizetype rows = part_.rows.size();
        reads_.append(QtConcurrent::run([part = std::move(part_)] { return sessionsOf(part); }));
        // The next part about as large: room made once rather than grown by copying.
        part_ = StoredPart();
        part_.bytes.reserve(bytes + bytes / 8);
        part_.rows.reserve(rows + rows / 8);
    }
    // The id of a joined row; none when the join found none. An id of any kind but text is no plain row.
    std::optional<QByteArrayView> joined(const SqlRowView& row, int column) {
        std::optional<QByteArrayView> id = row.text(column);
        if (!id && !row.isNull(column)) plain_ = false;
        return id;
    }
    bool keep(StoredRow::Table table, const SqlRowView& row, int column, QByteArrayView id) {
        const std::optional<QByteArrayView> data = row.text(column + 1);
        if (!data) {
            plain_ = false;
            return false;
        }
        QByteArray& bytes = part_.bytes;
        part_.rows.append(StoredRow{.table = table, .id = bytes.size(), .idSize = id.size(), .dataSize = data->size()});
        bytes.append(id.data(), id.size());
        bytes.append(data->data(), data->size());
        return true;
    }
    static bool isLast(const QByteArray& last, QByteArrayView id) {
        return !last.isEmpty() && QByteArrayView(last) == id;
    }
    static void remember(QByteArray& last, QByteArrayView id) {
        last.resize(id.size());
        std::copy(id.begin(), id.end(), last.begin());
    }

    StoredPart part_;
    QList<QFuture<std::optional<QList<CookSession>>>> reads_;
    QByteArray session_;  // the ids of the session and the phase of the rows before
    QByteArray phase_;
    bool plain_ = true;
};

// Makes the records of one table's stored rows, sharing its reader's texts from row to row.
class RecordReader {
public:
    explicit RecordReader(const ChildTable& table)
        : columns_(figureColumnsOf(table)),
          reader_(table.fields),
          values_(columns_.size()) {}

    // False when the row is not plain; live() tells whether it is deleted.
    bool read(QByteArrayView id, QByteArrayView data) {
        // Ids that would not order as their bytes are the view's.
        if (!id.isValidUtf8() || !reader_.read(data, values_.data() + 1)) return false;
        live_ = values_.last().kind == PlainRow::Value::Kind::Null;
        if (!live_) return true;
        id_ = QString::fromUtf8(id);
        values_[0] = PlainRow::Value{.kind = PlainRow::Value::Kind::Text, .text = &id_, .integer = 0};
        return true;
    }
    bool live() const { return live_; }
    // Of the live row read last.
    PlainRow row() const { return PlainRow(columns_, values_.constData()); }

private:
    QStringList columns_;
    SyncedRowReader reader_;
    QList<PlainRow::Value> values_;
    QString id_;
    bool live_ = false;
};

// The live sessions of the part, each with its phases and pauses in load order; none when a row is not
// plain.
std::optional<QList<CookSession>> sessionsOf(const StoredPart& part) {
    RecordReader sessions(figureSessionTable());
    RecordReader phases(figurePhaseTable());
    RecordReader pauses(figurePauseTable());
    QList<CookSession> read;
    bool sessionLive = false;
    bool phaseLive = false;
    for (const StoredRow& row : part.rows) {
        const QByteArrayView id(part.bytes.constData() + row.id, row.idSize);
        const QByteArrayView data(part.bytes.constData() + row.id + row.idSize, row.dataSize);
        switch (row.table) {
        case StoredRow::Table::session:
            if (!sessions.read(id, data)) return std::nullopt;
            sessionLive = sessions.live();
            phaseLive = false;
            if (sessionLive) read.append(CookSession::fromRow(sessions.row(), {}));
            break;
        case StoredRow::Table::phase:
            if (!phases.read(id, data)) return std::nullopt;
            phaseLive = sessionLive && phases.live();
            if (phaseLive) read.last().phases.append(SessionPhase::fromRow(phases.row(), {}));
            break;
        case StoredRow::Table::pause:
            if (!pauses.read(id, data)) return std::nullopt;
            if (phaseLive && pauses.live()) read.last().phases.last().pauses.append(PhasePause::fromRow(pauses.row()));
            break;
        }
    }
    for (CookSession& session : read) {
        for (SessionPhase& phase : session.phases) {
            std::sort(phase.pauses.begin(), phase.pauses.end(), &figurePauseBefore);
        }
        std::sort(session.phases.begin(), session.phases.end(), &figurePhaseBefore);
    }
    return read;
}

}  // namespace

QCoro::Task<std::optional<QList<QList<CookSession>>>> readFigureSessionParts(AppDatabase db, QDate first, QDate last) {
    const QVariantList days{DateUtilsX::toIsoDate(first), DateUtilsX::toIsoDate(last)};
    StoredRows stored;
    const SqlRowVisitor visit = [&stored](const SqlRowView& row) { stored.add(row); };
    co_await db.forEachRow(figureRangeSql(), days, visit);
    QList<QFuture<std::optional<QList<CookSession>>>> reads = stored.finish();
    if (!stored.plain()) co_return std::nullopt;
    QList<QList<CookSession>> parts;
    parts.reserve(reads.size());
    for (QFuture<std::optional<QList<CookSession>>>& read : reads) {
        std::optional<QList<CookSession>> part = co_await awaitWorker(std::move(read));
        if (!part) co_return std::nullopt;
        parts.append(*std::move(part));
    }
    co_return parts;
}

QList<CookSession> joinedSessions(const QList<QList<CookSession>>& parts) {
    QList<CookSession> sessions;
    for (const QList<CookSession>& part : parts) sessions.append(part);
    return sessions;
}

QCoro::Task<std::optional<QList<CookSession>>> readFigureSessionsInOrder(AppDatabase db, QDate first, QDate last) {
    std::optional<QList<QList<CookSession>>> parts = co_await readFigureSessionParts(db, first, last);
    if (!parts) co_return std::nullopt;
    // A month of a large plant is over a hundred thousand sessions to put in order: on a worker.
    auto order = [parts = *std::move(parts)] {
        QList<CookSession> sessions = joinedSessions(parts);
        std::sort(sessions.begin(), sessions.end(), &figureSessionBefore);
        return sessions;
    };
    co_return co_await runOffMainThread(std::move(order));
}

}  // namespace tarvesk
