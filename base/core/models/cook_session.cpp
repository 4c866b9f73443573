/*
 * Builds pauses, phases and sessions from database rows and derives their elapsed, paused and net
 * times. A row comes either as a QVariantMap or as a PlainRow; one adapter per kind checks value
 * types, RowReader adds the rules for missing columns, and one template per record fills the
 * fields, so both kinds of row obey the same rules. Loading runs from the inside out: pauses are
 * handed to their phase and phases to their session, already grouped by the caller. The time
 * methods work on those nested lists and use the caller's now only where a record has no end of
 * its own.
 */
#include "base/core/models/cook_session.h"

#include "base/core/models/row_values.h"

#include <algorithm>

namespace tarvesk {

namespace {

// Decides by the stored type, not by whether the value converts: a text "12" or a real 12.0 would
// convert to 12 but is refused here.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

RecordFormatError missing(const QString& column) {
    return RecordFormatError(QStringLiteral("Column %1 is missing").arg(column));
}

// A row held as a map from column name to value. Instants are stored as integers; any other type (a text,
// a real) fails the read rather than being repaired, as does a text column holding another type.
class MapRow {
public:
    explicit MapRow(const QVariantMap& row)
        : row_(row) {}

    std::optional<QString> optionalText(const QString& column) const {
        const QVariant* value = find(column);
        if (!value) return std::nullopt;
        if (value->typeId() != QMetaType::QString) throw wrongType(column, *value, "text");
        return value->toString();
    }
    std::optional<qint64> optionalInstant(const QString& column) const {
        const QVariant* value = find(column);
        if (!value) return std::nullopt;
        if (!isInteger(*value)) throw wrongType(column, *value, "an integer");
        return value->toLongLong();
    }

private:
    // The value in place, or nullptr for a missing column or a null value.
    const QVariant* find(const QString& column) const {
        const auto found = row_.constFind(column);
        // An absent column and a null look the same from here on; whether that is an error is
        // decided by RowReader, which throws in text and instant and accepts it in the other
        // reads.
        if (found == row_.cend() || rows::isNull(*found)) return nullptr;
        return &*found;
    }
    static RecordFormatError wrongType(const QString& column, const QVariant& value, const char* expected) {
        return RecordFormatError(QStringLiteral("Column %1 holds %2 where %3 is expected")
                                     .arg(column, QLatin1String(value.typeName()), QLatin1String(expected)));
    }

    // A reference, not a copy: the map must outlive the reader. The fromMap methods meet this
    // because the adapter lives only for the duration of the call.
    const QVariantMap& row_;
};

// A plain row holds only texts, integers and nulls; the kinds are checked all the same.
class PlainReader {
public:
    explicit PlainReader(const PlainRow& row)
        : row_(row) {}

    std::optional<QString> optionalText(const QString& column) const {
        const PlainRow::Value* value = find(column);
        if (!value) return std::nullopt;
        // The kind is tested first because text is dereferenced below, which is only meaningful
        // for a value of kind Text.
        if (value->kind != PlainRow::Value::Kind::Text) throw wrongKind(column, "an integer", "text");
        return *value->text;
    }
    std::optional<qint64> optionalInstant(const QString& column) const {
        const PlainRow::Value* value = find(column);
        if (!value) return std::nullopt;
        if (value->kind != PlainRow::Value::Kind::Integer) throw wrongKind(column, "text", "an integer");
        return value->integer;
    }

private:
    const PlainRow::Value* find(const QString& column) const {
        const PlainRow::Value* value = row_.find(column);
        // Hides a null value as if the column were absent, so that both adapters give RowReader
        // the same answer for the same data.
        return value && value->kind != PlainRow::Value::Kind::Null ? value : nullptr;
    }
    static RecordFormatError wrongKind(const QString& column, const char* found, const char* expected) {
        return RecordFormatError(QStringLiteral("Column %1 holds %2 where %3 is expected")
                                     .arg(column, QLatin1String(found), QLatin1String(expected)));
    }

    const PlainRow& row_;
};

// The reading rules of the records over either kind of row. Column names are QStringLiterals, so a
// lookup allocates nothing: a day's load reads tens of thousands of values.
template <typename Row>
class RowReader {
public:
    explicit RowReader(const Row& row)
        : row_(row) {}

    std::optional<QString> optionalText(const QString& column) const { return row_.optionalText(column); }
    // Throws for an absent or null column only; an empty text counts as present and is returned.
    QString text(const QString& column) const {
        std::optional<QString> value = row_.optionalText(column);
        if (!value) throw missing(column);
        return *std::move(value);
    }
    // Forgives an absent or null column but not a wrong type, which still throws from the adapter.
    QString textOrEmpty(const QString& column) const { return row_.optionalText(column).value_or(QString()); }

    std::optional<qint64> optionalInstant(const QString& column) const { return row_.optionalInstant(column); }
    qint64 instant(const QString& column) const {
        const std::optional<qint64> value = row_.optionalInstant(column);
        if (!value) throw missing(column);
        return *value;
    }

private:
    // Copies the adapter, which is no more than a reference to the row, so the copy is cheap but
    // still depends on the caller's row.
    Row row_;
};

template <typename Row>
PhasePause pauseFrom(const Row& row) {
    const RowReader<Row> read(row);
    // Braced initializers run in the order written, so with several bad columns the error names
    // the first one in this order.
    return PhasePause{
        .id = read.text(QStringLiteral("id")),
        .phaseId = read.text(QStringLiteral("phase_id")),
        .pausedAt = read.instant(QStringLiteral("paused_at")),
        .resumedAt = read.optionalInstant(QStringLiteral("resumed_at")),
        .reason = pauseReasonFromDb(read.textOrEmpty(QStringLiteral("reason"))),
        .note = read.textOrEmpty(QStringLiteral("note")),
    };
}

template <typename Row>
SessionPhase phaseFrom(const Row& row, QList<PhasePause> pauses) {
    const RowReader<Row> read(row);
    read.optionalText(QStringLiteral("ended_by"));  // type-checked, not kept
    // The pauses are taken as given: phase_id of a pause is not compared with this id, so the
    // caller must pass the pauses that belong to this phase.
    return SessionPhase{
        .id = read.text(QStringLiteral("id")),
        .sessionId = read.text(QStringLiteral("session_id")),
        .phase = cookPhaseFromDb(read.textOrEmpty(QStringLiteral("phase"))),
        .startedAt = read.instant(QStringLiteral("started_at")),
        .endedAt = read.optionalInstant(QStringLiteral("ended_at")),
        .startedBy = read.optionalText(QStringLiteral("started_by")),
        .pauses = std::move(pauses),
    };
}

template <typename Row>
CookSession sessionFrom(const Row& row, QList<SessionPhase> phases) {
    const RowReader<Row> read(row);
    // Read for their types only; the record does not keep them.
    read.optionalInstant(QStringLiteral("device_clock_offset_ms"));
    // These reads come before the record is built, so a wrong type here is reported ahead of a
    // missing id.
    read.optionalText(QStringLiteral("source_session_id"));
    read.optionalText(QStringLiteral("conflict_reason"));
    return CookSession{
        .id = read.text(QStringLiteral("id")),
        .machineId = read.text(QStringLiteral("machine_id")),
        .sessionType = sessionTypeFromDb(read.textOrEmpty(QStringLiteral("session_type"))),
        .batchLabel = read.textOrEmpty(QStringLiteral("batch_label")),
        .productionDate = rows::fromIsoDate(read.text(QStringLiteral("production_date"))),
        .startedAt = read.instant(QStringLiteral("started_at")),
        .endedAt = read.optionalInstant(QStringLiteral("ended_at")),
        .startedBy = read.optionalText(QStringLiteral("started_by")),
        .endedBy = read.optionalText(QStringLiteral("ended_by")),
        .conflictStatus = conflictStatusFromDb(read.textOrEmpty(QStringLiteral("conflict_status"))),
        .conflictWith = read.optionalText(QStringLiteral("conflict_with")),
        .resolution = resolutionFromDb(read.textOrEmpty(QStringLiteral("resolution"))),
        .notes = read.textOrEmpty(QStringLiteral("notes")),
        .phases = std::move(phases),
    };
}

// Keeps a span whose end lies before its start from counting as negative time: 5,000 - 8,000 gives
// 0, not -3,000.
qint64 positiveOrZero(qint64 ms) { return ms > 0 ? ms : 0; }

}  // namespace

PhasePause PhasePause::fromMap(const QVariantMap& row) { return pauseFrom(MapRow(row)); }

PhasePause PhasePause::fromRow(const PlainRow& row) { return pauseFrom(PlainReader(row)); }

SessionPhase SessionPhase::fromMap(const QVariantMap& row, QList<PhasePause> pauses) {
    return phaseFrom(MapRow(row), std::move(pauses));
}

SessionPhase SessionPhase::fromRow(const PlainRow& row, QList<PhasePause> pauses) {
    return phaseFrom(PlainReader(row), std::move(pauses));
}

// The clamp matters when now is earlier than the start: a running phase started at 10,000 and
// asked at 4,000 has lasted 0.
qint64 SessionPhase::totalMs(qint64 now) const { return positiveOrZero(endedAt.value_or(now) - startedAt); }

// For a phase from 1,000 to 10,000 with one pause from 500 to 3,000 and another open since 8,000,
// the first is cut to 1,000-3,000 and the second runs to the phase's end, so the result is 2,000 +
// 2,000 = 4,000.
qint64 SessionPhase::pausedMs(qint64 now) const {
    const qint64 end = endedAt.value_or(now);
    qint64 sum = 0;
    for (const PhasePause& pause : pauses) {
        const qint64 from = std::max(pause.pausedAt, startedAt);
        const qint64 to = std::min(pause.resumedAt.value_or(end), end);
        // A pause wholly outside the phase ends up with to before from; without the clamp it would
        // take time off the other pauses. One from 12,000 to 13,000 in a phase ending at 10,000
        // gives -2,000, counted as 0.
        sum += positiveOrZero(to - from);
    }
    // Overlapping pauses are added twice, so the sum can exceed the phase: two of 7,000 each in a
    // phase of 9,000 make 14,000, capped at 9,000.
    return std::min(sum, totalMs(now));
}

// With the 9,000 phase and 4,000 of pauses from the example in pausedMs, the net time is 5,000.
qint64 SessionPhase::netMs(qint64 now) const { return positiveOrZero(totalMs(now) - pausedMs(now)); }

std::optional<PhasePause> SessionPhase::openPause() const {
    // A pause may still lack its resumption when the phase has ended; it is no longer open then,
    // and pausedMs counts it up to the phase's end.
    if (endedAt) return std::nullopt;
    for (const PhasePause& pause : pauses) {
        if (!pause.resumedAt) return pause;
    }
    return std::nullopt;
}

CookSession CookSession::fromMap(const QVariantMap& row, QList<SessionPhase> phases) {
    return sessionFrom(MapRow(row), std::move(phases));
}

CookSession CookSession::fromRow(const PlainRow& row, QList<SessionPhase> phases) {
    return sessionFrom(PlainReader(row), std::move(phases));
}

// Measures the session from its own start and end, so pauses and gaps between phases are included,
// unlike in netMs.
qint64 CookSession::totalMs(qint64 now) const { return positiveOrZero(endedAt.value_or(now) - startedAt); }

qint64 CookSession::netMs(qint64 now) const {
    // Passing the session's end instead of now stops a phase left without an end from growing
    // after the session is over. A phase with its own end ignores this value.
    const qint64 at = endedAt.value_or(now);
    qint64 sum = 0;
    for (const SessionPhase& phase : phases) sum += phase.netMs(at);
    return sum;
}

std::optional<SessionPhase> CookSession::currentPhase() const {
    // Walks backwards so that the latest loaded phase wins when several have no end; the result
    // therefore depends on the order of the list.
    for (auto it = phases.crbegin(); it != phases.crend(); ++it) {
        if (!it->endedAt) return *it;
    }
    return std::nullopt;
}

QList<PhasePause> CookSession::pauses() const {
    QList<PhasePause> all;
    for (const SessionPhase& phase : phases) all += phase.pauses;
    return all;
}

// An absent resolution differs from both named values, so an unresolved session passes those two
// tests. A flagged session is left out whatever its resolution says.
bool CookSession::countsInStats() const {
    return conflictStatus != ConflictStatus::flagged && resolution != Resolution::mistake &&
           resolution != Resolution::swapped;
}

}  // namespace tarvesk
