/*
 * Builds cook sessions, their phases and the phases' pauses from database rows, and derives
 * durations from them. Records are built from the inside out: pauses are handed to a phase, and
 * phases to a session. Reading is strict, since RowReader throws RecordFormatError on a wrong type
 * or a missing required column. The duration methods take the present time as now and use it only
 * where no end is recorded, so an ended phase or session gives the same result for any now.
 */
#include "base/data/models/cook_session.h"

#include "base/data/models/row_values.h"

#include <algorithm>

namespace tarvesk {

namespace {

// Booleans, reals, texts and the types ULong and ULongLong do not count as integers here, so an
// instant held in one of them fails the read.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Reads one row by column name. Column names are QStringLiterals, so a lookup allocates nothing: a day's
// load reads tens of thousands of values. Instants are stored as integers; any other type (a text, a real)
// fails the read rather than being repaired, as does a text column holding another type.
class RowReader {
public:
    // The row is held by reference, so it must outlive the reader; each fromMap below makes a
    // local reader for its own row.
    explicit RowReader(const QVariantMap& row) : row_(row) {}

    // A null or missing column gives nullopt, while an empty text is a value and comes back as
    // one.
    std::optional<QString> optionalText(const QString& column) const {
        const QVariant* value = find(column);
        if (!value) return std::nullopt;
        if (value->typeId() != QMetaType::QString) throw wrongType(column, *value, "text");
        return value->toString();
    }
    QString text(const QString& column) const { return required(optionalText(column), column); }
    QString textOrEmpty(const QString& column) const { return optionalText(column).value_or(QString()); }

    std::optional<qint64> optionalInstant(const QString& column) const {
        const QVariant* value = find(column);
        if (!value) return std::nullopt;
        if (!isInteger(*value)) throw wrongType(column, *value, "an integer");
        return value->toLongLong();
    }
    qint64 instant(const QString& column) const { return required(optionalInstant(column), column); }

private:
    // The value in place, or nullptr for a missing column or a null value.
    const QVariant* find(const QString& column) const {
        // One lookup serves both the presence test and the value. The pointer leads into the map,
        // so it holds only while the row is unchanged.
        const auto found = row_.constFind(column);
        if (found == row_.cend() || rows::isNull(*found)) return nullptr;
        return &*found;
    }

    template <typename T>
    static T required(std::optional<T> value, const QString& column) {
        // A null column ends here too, since find reports it like a missing one. An empty text
        // passes.
        if (!value) throw RecordFormatError(QStringLiteral("Column %1 is missing").arg(column));
        return *std::move(value);
    }
    static RecordFormatError wrongType(const QString& column, const QVariant& value, const char* expected) {
        return RecordFormatError(QStringLiteral("Column %1 holds %2 where %3 is expected")
                                     .arg(column, QLatin1String(value.typeName()), QLatin1String(expected)));
    }

    const QVariantMap& row_;
};

// An end that lies before its start counts as no time, instead of taking time away from a sum.
qint64 positiveOrZero(qint64 ms) { return ms > 0 ? ms : 0; }

}  // namespace

// A null resumed_at means the pause is still open. A null reason reaches pauseReasonFromDb as an
// empty text.
PhasePause PhasePause::fromMap(const QVariantMap& row) {
    const RowReader read(row);
    return PhasePause{
        .id = read.text(QStringLiteral("id")),
        .phaseId = read.text(QStringLiteral("phase_id")),
        .pausedAt = read.instant(QStringLiteral("paused_at")),
        .resumedAt = read.optionalInstant(QStringLiteral("resumed_at")),
        .reason = pauseReasonFromDb(read.textOrEmpty(QStringLiteral("reason"))),
        .note = read.textOrEmpty(QStringLiteral("note")),
    };
}

// The pauses are taken as given: their phase_id is not compared with this row's id, and their
// order is kept, which openPause relies on.
SessionPhase SessionPhase::fromMap(const QVariantMap& row, QList<PhasePause> pauses) {
    const RowReader read(row);
    read.optionalText(QStringLiteral("ended_by"));  // type-checked, not kept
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

// With startedAt 1000 and no end, a now of 4000 gives 3000 and a now of 900 gives 0.
qint64 SessionPhase::totalMs(qint64 now) const { return positiveOrZero(endedAt.value_or(now) - startedAt); }

// Each pause is cut to the phase's own span before it is added. In a phase from 1000 to 5000, a
// pause from 500 to 2000 counts 1000 and one open since 4500 counts 500, so the result is 1500.
qint64 SessionPhase::pausedMs(qint64 now) const {
    const qint64 end = endedAt.value_or(now);
    qint64 sum = 0;
    for (const PhasePause& pause : pauses) {
        const qint64 from = std::max(pause.pausedAt, startedAt);
        const qint64 to = std::min(pause.resumedAt.value_or(end), end);
        // A pause wholly outside the phase has a negative length after the cut and adds nothing.
        sum += positiveOrZero(to - from);
    }
    // Time covered by two overlapping pauses enters the sum twice, so the cap keeps the result
    // within the phase's length.
    return std::min(sum, totalMs(now));
}

qint64 SessionPhase::netMs(qint64 now) const { return positiveOrZero(totalMs(now) - pausedMs(now)); }

std::optional<PhasePause> SessionPhase::openPause() const {
    // An ended phase has no open pause, even when one of its pauses has no resumed_at.
    if (endedAt) return std::nullopt;
    for (const PhasePause& pause : pauses) {
        if (!pause.resumedAt) return pause;
    }
    return std::nullopt;
}

// Codes that are null are passed on as empty text, so a null session_type becomes normal. A
// production_date that is absent or does not parse fails the whole session.
CookSession CookSession::fromMap(const QVariantMap& row, QList<SessionPhase> phases) {
    const RowReader read(row);
    // Read for their types only; the record does not keep them.
    read.optionalInstant(QStringLiteral("device_clock_offset_ms"));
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

qint64 CookSession::totalMs(qint64 now) const { return positiveOrZero(endedAt.value_or(now) - startedAt); }

qint64 CookSession::netMs(qint64 now) const {
    // The session's end, once set, replaces now, so a phase left open in an ended session stops
    // counting there. Gaps between phases do not count: phases of 3000 and 4000 net in a session
    // lasting 10000 give 7000 here and 10000 from totalMs.
    const qint64 at = endedAt.value_or(now);
    qint64 sum = 0;
    for (const SessionPhase& phase : phases) sum += phase.netMs(at);
    return sum;
}

std::optional<SessionPhase> CookSession::currentPhase() const {
    // Searching from the back makes the last open phase in the list win when several are open;
    // list order decides, not startedAt.
    for (auto it = phases.crbegin(); it != phases.crend(); ++it) {
        if (!it->endedAt) return *it;
    }
    return std::nullopt;
}

// The pauses come phase by phase in list order and are not sorted by time.
QList<PhasePause> CookSession::pauses() const {
    QList<PhasePause> all;
    for (const SessionPhase& phase : phases) all += phase.pauses;
    return all;
}

bool CookSession::countsInStats() const {
    // A flagged session stays out whatever its resolution, and one resolved as mistake or swapped
    // stays out whatever its conflict status.
    return conflictStatus != ConflictStatus::flagged && resolution != Resolution::mistake &&
           resolution != Resolution::swapped;
}

}  // namespace tarvesk
