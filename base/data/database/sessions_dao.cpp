/*
 * Loads cooking sessions together with their phases and pauses, and writes the steps of a
 * session's life: start, next phase, pause, resume, end, conflict resolution and time correction.
 * A load finds the sessions first, then their phases by session, then the pauses by phase, all in
 * one transaction, so that the nested records belong to the same state. A step that depends on the
 * session's state reads it again inside the transaction it writes in, and mostly does nothing when
 * that state does not allow it; starting on a busy machine throws, and a refused correction
 * returns its reason. Times come from the caller, and the end and resume steps never place an end
 * before its own start.
 */
#include "base/data/database/sessions_dao.h"

#include "base/core/errors/app_errors.h"
#include "base/core/sessions/session_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/child_rows.h"
#include "base/data/database/figure_sessions.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace tarvesk {

namespace {

// The limit counts the sessions read, before history() drops those without a usable measured
// phase, and it is shared by all machines. A machine seldom used can therefore get fewer samples
// than the next constant allows.
constexpr int historyLimit = 600;
constexpr qsizetype samplesPerKey = 20;

// The columns the records read; the others are never read, which keeps a day's load cheap. Sessions are
// loaded by their own ids.
const ChildTable& sessionTable() {
    // Built at the first call and shared from then on. daySessionTable() starts from a copy of it,
    // so a column added here reaches both ways of finding sessions.
    static const ChildTable table =
        childTable(QStringLiteral("machine_sessions"), QStringLiteral("id"), QStringLiteral("id"),
                   {QStringLiteral("machine_id"), QStringLiteral("session_type"), QStringLiteral("batch_label"),
                    QStringLiteral("production_date"), QStringLiteral("started_at"), QStringLiteral("ended_at"),
                    QStringLiteral("started_by"), QStringLiteral("ended_by"), QStringLiteral("device_clock_offset_ms"),
                    QStringLiteral("source_session_id"), QStringLiteral("conflict_status"),
                    QStringLiteral("conflict_reason"), QStringLiteral("conflict_with"), QStringLiteral("resolution"),
                    QStringLiteral("notes"), QStringLiteral("deleted_at")});
    return table;
}

// The same rows found by their production day, through its index: a day's load reads its sessions in one
// statement rather than finding their ids first and then looking each one up.
const ChildTable& daySessionTable() {
    static const ChildTable table = [] {
        // The column list stays the same, so the record readers that fit one table fit the other
        // as well.
        ChildTable byDay = sessionTable();
        byDay.parentColumn = QStringLiteral("production_date");
        byDay.order = QStringLiteral("started_at, id");
        return byDay;
    }();
    return table;
}

// The id breaks ties, so two sessions started in the same millisecond keep a fixed order. It is
// the same order as the text "started_at, id" of daySessionTable().
bool sessionBefore(const CookSession& a, const CookSession& b) {
    return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : idBefore(a.id, b.id);
}

// Phases hang on their session and come in the order they were started. Other code here relies on
// that: correctTimes() takes the first and last of the list as the session's edges, and
// measuredPhase() searches from its end.
const ChildTable& phaseTable() {
    static const ChildTable table =
        childTable(QStringLiteral("machine_phases"), QStringLiteral("session_id"), QStringLiteral("started_at, id"),
                   {QStringLiteral("session_id"), QStringLiteral("phase"), QStringLiteral("started_at"),
                    QStringLiteral("ended_at"), QStringLiteral("started_by"), QStringLiteral("ended_by"),
                    QStringLiteral("deleted_at")});
    return table;
}

// Pauses hang on a phase, not on a session, so they can be read only once the phase ids are known.
const ChildTable& pauseTable() {
    static const ChildTable table =
        childTable(QStringLiteral("phase_pauses"), QStringLiteral("phase_id"), QStringLiteral("paused_at, id"),
                   {QStringLiteral("phase_id"), QStringLiteral("paused_at"), QStringLiteral("resumed_at"),
                    QStringLiteral("reason"), QStringLiteral("note"), QStringLiteral("deleted_at")});
    return table;
}

// An absent value becomes an invalid QVariant, which stands for NULL in the statement; a present
// but empty text stays an empty text.
QVariant orNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }
QVariant orNull(const std::optional<qint64>& ms) { return ms ? QVariant(qlonglong(*ms)) : QVariant(); }

// The milliseconds are turned into local time, so the day depends on the device's time zone as
// well as on dayStartHour. start() and correctTimes() both go through here, which keeps a
// corrected session under the same day rule as a new one.
QString isoProductionDate(qint64 ms, int dayStartHour) {
    return DateUtilsX::toIsoDate(SessionRules::productionDate(QDateTime::fromMSecsSinceEpoch(ms), dayStartHour));
}

// The phase whose length counts for the history: drying for a normal session, roasting for the
// other types. The search runs from the back, so when a session entered that phase twice the later
// one is taken. It may still be open; the caller checks that.
std::optional<SessionPhase> measuredPhase(const CookSession& session) {
    const CookPhase measured = session.sessionType == SessionType::normal ? CookPhase::drying : CookPhase::roasting;
    for (auto it = session.phases.crbegin(); it != session.phases.crend(); ++it) {
        if (it->phase == measured) return *it;
    }
    return std::nullopt;
}

// Why new start and end times do not fit the session; none when they do.
std::optional<QString> correctionRefusal(const CookSession& session, qint64 newStart, std::optional<qint64> newEnd,
                                         qint64 now) {
    // The checks run in order and the first that fails gives the reason. Equal times pass: a
    // session may start and end in the same millisecond, and either may equal now.
    if (newEnd && *newEnd < newStart) return QStringLiteral(u"النهاية يجب أن تكون بعد البداية.");
    if (newStart > now || (newEnd && *newEnd > now)) return QStringLiteral(u"الوقت لا يمكن أن يكون في المستقبل.");
    // A correction never ends a running session nor reopens an ended one.
    if (session.endedAt.has_value() != newEnd.has_value()) {
        return QStringLiteral(u"إنهاء التشغيلة يتم من كارت الماكينة.");
    }
    // Only the outer edges move, so the inner phase starts must stay between them. With phases
    // started at 100 and 200, a new start of 200 is accepted and leaves the first phase empty,
    // while 201 is refused; a new end of 199 is refused too. A single phase has no inner start,
    // and the checks above are enough.
    if (session.phases.size() > 1) {
        if (session.phases[1].startedAt < newStart) {
            return QStringLiteral(u"البداية بعد نهاية ") + longLabel(session.phases.first().phase) + u'.';
        }
        if (newEnd && *newEnd < session.phases.last().startedAt) {
            return QStringLiteral(u"النهاية قبل بداية ") + longLabel(session.phases.last().phase) + u'.';
        }
    }
    for (const PhasePause& pause : session.pauses()) {
        const bool cutAtStart = pause.pausedAt < newStart;
        // A pause still open counts as reaching exactly to the new end, so it never blocks from
        // that side. For a pause from 300 to 400, an end of 400 fits and 399 cuts it. Without a
        // new end the test stops before newEnd is dereferenced.
        const bool cutAtEnd = newEnd && pause.resumedAt.value_or(*newEnd) > *newEnd;
        if (cutAtStart || cutAtEnd) return QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة.");
    }
    return std::nullopt;
}

// The ids of the live sessions that meet the condition, in the order given.
QString sessionIdsSql(const QString& condition, const QString& order, std::optional<int> limit = std::nullopt) {
    // The parentheses keep an OR inside the condition from escaping the test for live rows.
    // Condition and order go into the text as they are, so values belong in the bound arguments,
    // marked by "?" in the condition.
    QString sql = QStringLiteral("SELECT id FROM machine_sessions WHERE deleted_at IS NULL AND (") + condition +
                  QStringLiteral(") ORDER BY ") + order;
    if (limit) sql += QStringLiteral(" LIMIT ") + QString::number(*limit);
    return sql;
}

// Gives the sessions, read in order, their phases and pauses. Runs inside the load's transaction.
QCoro::Task<QList<CookSession>> withChildren(AppDatabase db, QList<CookSession> sessions) {
    // Nothing to attach, so neither child statement runs.
    if (sessions.isEmpty()) co_return sessions;
    QStringList sessionIds;
    sessionIds.reserve(sessions.size());
    for (const CookSession& session : std::as_const(sessions)) sessionIds.append(session.id);
    // Results are filed by the position of the parent in sessionIds: take(s) later gives the
    // phases of session s. The two readers build the same record from the two row forms, and the
    // comparison repeats the order of phaseTable().
    RecordsByParent<SessionPhase> phasesRead(
        sessionIds.size(), [](const PlainRow& row) { return SessionPhase::fromRow(row, {}); },
        [](const SqlRow& row) { return SessionPhase::fromMap(row, {}); },
        [](const SessionPhase& a, const SessionPhase& b) {
            return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : idBefore(a.id, b.id);
        });
    co_await loadChildRows(db, phaseTable(), sessionIds, phasesRead);

    // Phase ids session after session, so that the phase at position k of the ids is pause parent k.
    QStringList phaseIds;
    for (qsizetype s = 0; s < sessions.size(); ++s) {
        sessions[s].phases = phasesRead.take(s);
        for (const SessionPhase& phase : std::as_const(sessions[s].phases)) phaseIds.append(phase.id);
    }
    // The pauses of all phases of all sessions are read in one go, rather than phase by phase.
    RecordsByParent<PhasePause> pausesRead(
        phaseIds.size(), &PhasePause::fromRow, &PhasePause::fromMap, [](const PhasePause& a, const PhasePause& b) {
            return a.pausedAt != b.pausedAt ? a.pausedAt < b.pausedAt : idBefore(a.id, b.id);
        });
    co_await loadChildRows(db, pauseTable(), phaseIds, pausesRead);
    // The counter runs on across sessions and must visit the phases exactly as the loop that
    // filled phaseIds did. If the first session has 2 phases and the second has 3, the second
    // session's first phase takes the pauses at k = 2. Skipping or sorting phases between the two
    // loops would hand pauses to the wrong phase.
    qsizetype k = 0;
    for (CookSession& session : sessions) {
        for (SessionPhase& phase : session.phases) phase.pauses = pausesRead.take(k++);
    }
    co_return sessions;
}

// Runs inside one transaction (see SessionsDao::load), so that the sessions the first statement finds are
// the ones the next statements read.
QCoro::Task<QList<CookSession>> loadSessions(AppDatabase db, QString condition, QVariantList args, QString order,
                                             std::optional<int> limit) {
    // The view finds and orders the sessions; their rows are then read like their children's.
    QStringList sessionIds;
    // The ids are kept in the order of the statement. The result is later put together by walking
    // this list, so the caller's order and limit hold however the full rows arrive.
    const SqlRowVisitor collect = [&sessionIds](const SqlRowView& row) { sessionIds.append(row.value(0).toString()); };
    co_await db.forEachRow(sessionIdsSql(condition, order, limit), std::move(args), collect);
    if (sessionIds.isEmpty()) co_return QList<CookSession>{};

    RecordsByParent<CookSession> sessionsRead(
        sessionIds.size(), [](const PlainRow& row) { return CookSession::fromRow(row, {}); },
        [](const SqlRow& row) { return CookSession::fromMap(row, {}); }, &sessionBefore);  // one per id
    co_await loadChildRows(db, sessionTable(), sessionIds, sessionsRead);
    QList<CookSession> sessions;
    sessions.reserve(sessionIds.size());
    for (qsizetype s = 0; s < sessionIds.size(); ++s) {
        // Found by the first statement, so present in this same transaction.
        QList<CookSession> session = sessionsRead.take(s);
        if (!session.isEmpty()) sessions.append(std::move(session.first()));
    }
    co_return co_await withChildren(db, std::move(sessions));
}

// The day's sessions by start, then id, inside the load's transaction.
QCoro::Task<QList<CookSession>> loadDaySessions(AppDatabase db, QString isoDay) {
    // There is one parent, the day, so all its sessions gather at position 0 and sessionBefore
    // does the real sorting here, unlike in loadSessions(), where each parent is a single session.
    RecordsByParent<CookSession> dayRead(
        1, [](const PlainRow& row) { return CookSession::fromRow(row, {}); },
        [](const SqlRow& row) { return CookSession::fromMap(row, {}); }, &sessionBefore);
    const QStringList days{isoDay};
    co_await loadChildRows(db, daySessionTable(), days, dayRead);
    QList<CookSession> sessions = dayRead.take(0);
    co_return co_await withChildren(db, std::move(sessions));
}

}  // namespace

// The base class is initialised before the members, so the message is built from both parameters
// before they are moved away.
MachineBusyException::MachineBusyException(QString machineName, CookSession running)
    : UserMessage(machineName + QStringLiteral(u" عليها تشغيلة شغالة بالفعل (") + label(running.sessionType) +
                  QStringLiteral(u").")),
      machineName_(std::move(machineName)),
      running_(std::move(running)) {}

SessionsDao::SessionsDao(DatabaseSource database)
    : database_(std::move(database)) {}

// --- reads ---

QCoro::Task<QList<CookSession>> SessionsDao::running() const {
    const AppDatabase db = co_await database_();
    // Every live session without an end is returned, whatever its conflict state. This is wider
    // than the busy test in start(), which passes over sessions that lost a conflict.
    co_return co_await load(db, QStringLiteral("ended_at IS NULL"));
}

QCoro::Task<QList<CookSession>> SessionsDao::flagged() const {
    const AppDatabase db = co_await database_();
    co_return co_await load(db, QStringLiteral("conflict_status = 'flagged'"), {},
                            QStringLiteral("started_at DESC, id"));
}

QCoro::Task<QList<CookSession>> SessionsDao::recentFinished() const {
    const AppDatabase db = co_await database_();
    // The 30 is the row limit; with the newest start first it keeps the most recently started
    // sessions, not the most recently ended.
    co_return co_await load(db, QStringLiteral("ended_at IS NOT NULL"), {}, QStringLiteral("started_at DESC, id"), 30);
}

// A soft-deleted session gives nullopt just like an unknown id, because the load sees live rows
// only.
QCoro::Task<std::optional<CookSession>> SessionsDao::byId(QString sessionId) const {
    const AppDatabase db = co_await database_();
    co_return co_await loadOne(db, std::move(sessionId));
}

QCoro::Task<QList<CookSession>> SessionsDao::forProductionDay(QDate day) const {
    const AppDatabase db = co_await database_();
    const QString isoDay = DateUtilsX::toIsoDate(day);
    // One turn for the whole load, so that its statements see one state of the three tables.
    const auto body = [isoDay](AppDatabase& tx) { return loadDaySessions(tx, isoDay); };
    // The body is a named local of this coroutine, so it outlives the wait for the transaction.
    co_return co_await db.transaction(body);
}

QList<SqlStatement> SessionsDao::warmUpReads(QDate first, QDate last) {
    // The day limits sit in this innermost query, and the phase query below wraps it. Each
    // statement built from them therefore has two marks to bind, however deeply it is nested.
    const QString sessions =
        QStringLiteral("SELECT id FROM machine_sessions WHERE deleted_at IS NULL AND production_date BETWEEN ? AND ?");
    const QString phases = QStringLiteral("SELECT id FROM ps_data__machine_phases WHERE ") +
                           storedParentTest(phaseTable()) + QStringLiteral(" IN (") + sessions + u')';
    // The stored rows themselves (length(data) reads every page of them), found as a load finds them, a day
    // at a time and the last day last: when the days do not all fit in the page cache, the last day's pages
    // are the ones it keeps. Then the statements of the last day's load, which the connection prepares and
    // keeps.
    QList<SqlStatement> reads;
    // Each day is bound twice, as both ends of BETWEEN, and adds three statements: sessions,
    // phases, pauses. Three days give nine, before those that childRowsWarmUp() adds. When first
    // is after last the loop adds none and only the latter remain.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QVariantList days{DateUtilsX::toIsoDate(day), DateUtilsX::toIsoDate(day)};
        reads << SqlStatement{QStringLiteral("SELECT length(data) FROM ps_data__machine_sessions WHERE ") +
                                  storedParentTest(daySessionTable()) + QStringLiteral(" BETWEEN ? AND ?"),
                              days}
              << SqlStatement{QStringLiteral("SELECT length(data) FROM ps_data__machine_phases WHERE ") +
                                  storedParentTest(phaseTable()) + QStringLiteral(" IN (") + sessions + u')',
                              days}
              << SqlStatement{QStringLiteral("SELECT length(data) FROM ps_data__phase_pauses WHERE ") +
                                  storedParentTest(pauseTable()) + QStringLiteral(" IN (") + phases + u')',
                              days};
    }
    reads << childRowsWarmUp(daySessionTable()) << childRowsWarmUp(phaseTable()) << childRowsWarmUp(pauseTable());
    return reads;
}

QCoro::Task<QList<CookSession>> SessionsDao::inRange(QDate first, QDate last) const {
    const AppDatabase db = co_await database_();
    // ISO dates sort as text in calendar order, so BETWEEN works on the stored strings. Both end
    // days are included.
    const QVariantList args{DateUtilsX::toIsoDate(first), DateUtilsX::toIsoDate(last)};
    co_return co_await load(db, QStringLiteral("production_date BETWEEN ? AND ?"), args);
}

QCoro::Task<QList<CookSession>> SessionsDao::figuresInRange(QDate first, QDate last) const {
    const AppDatabase db = co_await database_();
    // The special read applies to a synced database and may still give nothing. Either way the
    // ordinary load below answers for the same days, so a caller never has to know which path was
    // taken.
    if (db.isSynced()) {
        std::optional<QList<CookSession>> read = co_await readFigureSessionsInOrder(db, first, last);
        if (read) co_return *std::move(read);
    }
    const QVariantList args{DateUtilsX::toIsoDate(first), DateUtilsX::toIsoDate(last)};
    co_return co_await load(db, QStringLiteral("production_date BETWEEN ? AND ?"), args);
}

QCoro::Task<SessionHistory> SessionsDao::history() const {
    const AppDatabase db = co_await database_();
    // A null status reads as none in the record, so it must not drop out here either ("<>" is never true
    // against NULL; "IS NOT" is).
    const QList<CookSession> sessions =
        co_await load(db, QStringLiteral("ended_at IS NOT NULL AND conflict_status IS NOT 'flagged'"), {},
                      QStringLiteral("started_at DESC, id"), historyLimit);
    SessionHistory history;
    for (const CookSession& session : sessions) {
        if (!session.countsInStats()) continue;
        const std::optional<SessionPhase> phase = measuredPhase(session);
        // A session that never reached its measured phase, or whose measured phase has no end,
        // gives no sample. Since this comes before the entry is created, every entry in the result
        // holds at least one duration.
        if (!phase || !phase->endedAt) continue;
        auto entry = std::find_if(history.begin(), history.end(), [&](const SessionHistoryEntry& e) {
            return e.machineId == session.machineId && e.sessionType == session.sessionType;
        });
        if (entry == history.end()) {
            history.append(SessionHistoryEntry{.machineId = session.machineId, .sessionType = session.sessionType});
            // Appending can move the list's storage, so the iterator is taken afresh instead of
            // being reused.
            entry = history.end() - 1;
        }
        // Sessions arrive with the newest start first, so the samples kept are the latest ones for
        // this machine and session type. The loop goes on, because other machines may still need
        // theirs.
        if (entry->minutes.size() >= samplesPerKey) continue;
        // Net time is never negative: adding half a minute before dividing rounds halves up, away from zero.
        const qint64 net = phase->netMs(*phase->endedAt);
        // With 60000 ms to the minute, a net time of 90000 gives 2 and 89999 gives 1.
        entry->minutes.append(static_cast<int>((net + kMsPerMinute / 2) / kMsPerMinute));
    }
    co_return history;
}

QCoro::Task<QList<CookSession>> SessionsDao::load(AppDatabase db, QString condition, QVariantList args, QString order,
                                                  std::optional<int> limit) {
    // One turn for the whole load, so that its statements see one state of the three tables.
    co_return co_await db.transaction([&](AppDatabase& tx) {
        // The captured references point into this coroutine's frame, which stays alive until the
        // awaited transaction is done. The arguments are moved into the loader, so the body can
        // run just once.
        return loadSessions(tx, std::move(condition), std::move(args), std::move(order), limit);
    });
}

// The write methods call this with the transaction's own handle to decide on current rows, and
// with the plain handle afterwards to return the stored result.
QCoro::Task<std::optional<CookSession>> SessionsDao::loadOne(AppDatabase db, QString sessionId) {
    const QVariantList args{sessionId};
    const QList<CookSession> found = co_await load(db, QStringLiteral("id = ?"), args);
    if (found.isEmpty()) co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<QList<DryingTime>> SessionsDao::dryingTimes(QDate first, QDate last) const {
    // The sessions read lean, as the dashboard reads its spans, in any order, and their times taken by the
    // one rule.
    const AppDatabase db = co_await database_();
    // Both paths end in the same shape, a list of parts. The fallback puts its whole load in as a
    // single part, so one calculation serves both.
    std::optional<QList<QList<CookSession>>> parts;
    if (db.isSynced()) parts = co_await readFigureSessionParts(db, first, last);
    if (!parts) {
        const QVariantList args{DateUtilsX::toIsoDate(first), DateUtilsX::toIsoDate(last)};
        QList<CookSession> whole = co_await load(db, QStringLiteral("production_date BETWEEN ? AND ?"), args);
        parts.emplace().append(std::move(whole));
    }
    // The parts are moved into the function object, so the work off the main thread owns its data
    // and shares nothing with this coroutine.
    auto times = [parts = *std::move(parts)] { return SessionFigures::dryingTimes(joinedSessions(parts)); };
    co_return co_await runOffMainThread(std::move(times));
}

// --- writes ---

QString SessionsDao::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Names, marks and arguments grow in the same loop, so each value is bound to its own column.
// Table and column names become part of the SQL text and must come from code; values are bound. At
// least one pair is needed for a valid statement.
QCoro::Task<void> SessionsDao::insert(AppDatabase db, QString table, ColumnValues values) {
    QStringList names;
    QStringList marks;
    QVariantList args;
    for (const auto& [name, value] : values) {
        names.append(name);
        marks.append(QStringLiteral("?"));
        args.append(value);
    }
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                        names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        marks.join(QStringLiteral(", ")) + u')';
    co_await db.execute(sql, std::move(args));
}

QCoro::Task<void> SessionsDao::endPhase(AppDatabase db, SessionPhase phase, qint64 now, std::optional<QString> userId) {
    // The device clock may have been set back since the phase began. A phase started at 1000 and
    // ended when the clock says 900 is stored as ending at 1000, with length zero instead of a
    // negative one.
    const qint64 at = std::max(now, phase.startedAt);
    // An open pause is closed together with its phase; otherwise an ended phase would keep a pause
    // without an end.
    if (const std::optional<PhasePause> open = phase.openPause()) {
        const QVariantList resumed{qlonglong(std::max(at, open->pausedAt)), open->id};
        co_await db.execute(QStringLiteral("UPDATE phase_pauses SET resumed_at = ? WHERE id = ?"), resumed);
    }
    const QVariantList ended{qlonglong(at), orNull(userId), phase.id};
    co_await db.execute(QStringLiteral("UPDATE machine_phases SET ended_at = ?, ended_by = ? WHERE id = ?"), ended);
}

QCoro::Task<CookSession> SessionsDao::start(Machine machine, SessionType type, bool withLoading,
                                            std::optional<QString> sourceSessionId, qint64 now, qint64 clockOffsetMs,
                                            int dayStartHour, std::optional<QString> userId) const {
    // Checked before the database is asked for, so a wrong call leaves no trace.
    if (withLoading && type != SessionType::normal) {
        throw ArgumentError(QStringLiteral("Only a normal session starts with loading."));
    }
    const QString sessionId = newId();
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const QVariantList machineId{machine.id};
        // The test and the inserts share one transaction, so no other write of this database can
        // put a session on the machine between them. A running session blocks when its conflict is
        // undecided or was settled by keeping both; one resolved in another way does not.
        const QList<CookSession> busy = co_await load(
            tx,
            QStringLiteral("machine_id = ? AND ended_at IS NULL AND (resolution IS NULL OR resolution = 'kept_both')"),
            machineId);
        if (!busy.isEmpty()) {
            throw MachineBusyException(machine.label(), busy.first());
        }
        const QDateTime localStart = QDateTime::fromMSecsSinceEpoch(now);
        // Session and first phase get the same start time. correctTimes() keeps the two equal when
        // it moves a start.
        const ColumnValues sessionRow{
            {QStringLiteral("id"), sessionId},
            {QStringLiteral("machine_id"), machine.id},
            {QStringLiteral("session_type"), toDb(type)},
            {QStringLiteral("batch_label"), SessionRules::batchLabel(machine.code, type, localStart)},
            {QStringLiteral("production_date"), isoProductionDate(now, dayStartHour)},
            {QStringLiteral("started_at"), qlonglong(now)},
            {QStringLiteral("started_by"), orNull(userId)},
            {QStringLiteral("device_clock_offset_ms"), qlonglong(clockOffsetMs)},
            {QStringLiteral("source_session_id"), orNull(sourceSessionId)},
            {QStringLiteral("conflict_status"), toDb(ConflictStatus::none)},
            {QStringLiteral("notes"), QStringLiteral("")},
            {QStringLiteral("created_at"), qlonglong(now)},
        };
        co_await insert(tx, QStringLiteral("machine_sessions"), sessionRow);
        // Loading comes first when asked for, which the check at the top allows for normal
        // sessions only. Otherwise a roasting session begins with roasting and any other type with
        // boiling.
        const CookPhase first = withLoading                     ? CookPhase::loading
                                : type == SessionType::roasting ? CookPhase::roasting
                                                                : CookPhase::boiling;
        const ColumnValues phaseRow{
            {QStringLiteral("id"), newId()},
            {QStringLiteral("session_id"), sessionId},
            {QStringLiteral("phase"), toDb(first)},
            {QStringLiteral("started_at"), qlonglong(now)},
            {QStringLiteral("started_by"), orNull(userId)},
        };
        co_await insert(tx, QStringLiteral("machine_phases"), phaseRow);
    });
    // Read back after the transaction, so the caller gets the record as stored, including its
    // first phase.
    const std::optional<CookSession> started = co_await loadOne(db, sessionId);
    if (!started) throw StateError(QStringLiteral("The new session could not be read back."));
    co_return *started;
}

// Returns the session as it stands afterwards, whether or not it moved, and nullopt when there is
// no live session with this id. A caller that must know if the step happened has to compare the
// current phase.
QCoro::Task<std::optional<CookSession>> SessionsDao::advance(QString sessionId, qint64 now, std::optional<CookPhase> to,
                                                             std::optional<QString> userId) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const std::optional<CookSession> session = co_await loadOne(tx, sessionId);
        if (!session) co_return;
        const std::optional<SessionPhase> current = session->currentPhase();
        if (!current) co_return;
        // An explicit target replaces the default next phase but not the rule: both must pass
        // canMove(). A phase without a default successor gives no target, and nothing is written.
        const std::optional<CookPhase> target =
            to ? to : SessionTypeRules::defaultNext(session->sessionType, current->phase);
        if (!target || !SessionTypeRules::canMove(session->sessionType, current->phase, *target)) co_return;
        // The old phase is closed before the new one is added. Both times are limited by the old
        // phase's start in the same way, so the new phase begins exactly where the old one ends:
        // with a start of 1000 and a clock at 900, both are 1000.
        co_await endPhase(tx, *current, now, userId);
        const ColumnValues phaseRow{
            {QStringLiteral("id"), newId()},
            {QStringLiteral("session_id"), session->id},
            {QStringLiteral("phase"), toDb(*target)},
            {QStringLiteral("started_at"), qlonglong(std::max(now, current->startedAt))},
            {QStringLiteral("started_by"), orNull(userId)},
        };
        co_await insert(tx, QStringLiteral("machine_phases"), phaseRow);
    });
    co_return co_await loadOne(db, sessionId);
}

QCoro::Task<void> SessionsDao::pause(QString sessionId, QString note, qint64 now, PauseReason reason) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const std::optional<CookSession> session = co_await loadOne(tx, sessionId);
        if (!session) co_return;
        const std::optional<SessionPhase> current = session->currentPhase();
        // A phase has at most one open pause, so a second request while paused changes nothing and
        // the first pause keeps its time, reason and note.
        if (!current || current->openPause()) co_return;
        const ColumnValues pauseRow{
            {QStringLiteral("id"), newId()},
            {QStringLiteral("phase_id"), current->id},
            {QStringLiteral("paused_at"), qlonglong(std::max(now, current->startedAt))},
            {QStringLiteral("reason"), toDb(reason)},
            {QStringLiteral("note"), note.trimmed()},
        };
        co_await insert(tx, QStringLiteral("phase_pauses"), pauseRow);
    });
}

QCoro::Task<void> SessionsDao::resume(QString sessionId, qint64 now) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const std::optional<CookSession> session = co_await loadOne(tx, sessionId);
        if (!session) co_return;
        const std::optional<SessionPhase> current = session->currentPhase();
        if (!current) co_return;
        const std::optional<PhasePause> open = current->openPause();
        if (!open) co_return;
        // If the clock went back after the pause began, the pause gets length zero: paused at 5000
        // and resumed at 4000 is stored as 5000.
        const QVariantList resumed{qlonglong(std::max(now, open->pausedAt)), open->id};
        co_await tx.execute(QStringLiteral("UPDATE phase_pauses SET resumed_at = ? WHERE id = ?"), resumed);
    });
}

QCoro::Task<void> SessionsDao::endSession(AppDatabase db, CookSession session, qint64 now,
                                          std::optional<QString> userId) {
    // A session already ended keeps its first end time and user. This lets end(), resolve() and
    // swapWinner() call it without checking first.
    if (session.endedAt) co_return;
    // The phase is closed along with its session, so no phase stays open under an ended one. Runs
    // on the handle of the caller's transaction, which makes the two updates one step.
    if (const std::optional<SessionPhase> current = session.currentPhase()) {
        co_await endPhase(db, *current, now, userId);
    }
    const QVariantList ended{qlonglong(std::max(now, session.startedAt)), orNull(userId), session.id};
    co_await db.execute(QStringLiteral("UPDATE machine_sessions SET ended_at = ?, ended_by = ? WHERE id = ?"), ended);
}

QCoro::Task<std::optional<CookSession>> SessionsDao::end(QString sessionId, qint64 now,
                                                         std::optional<QString> userId) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const std::optional<CookSession> session = co_await loadOne(tx, sessionId);
        if (session) co_await endSession(tx, *session, now, userId);
    });
    co_return co_await loadOne(db, sessionId);
}

QCoro::Task<void> SessionsDao::setNotes(QString sessionId, QString notes) const {
    const AppDatabase db = co_await database_();
    // The notes replace the earlier text as a whole, without spaces around them. One statement
    // needs no transaction, and an unknown id simply matches no row.
    const QVariantList args{notes.trimmed(), sessionId};
    co_await db.execute(QStringLiteral("UPDATE machine_sessions SET notes = ? WHERE id = ?"), args);
}

QCoro::Task<void> SessionsDao::resolve(QString sessionId, Resolution resolution, std::optional<QString> userId,
                                       qint64 now) const {
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const QVariantList args{toDb(resolution), orNull(userId), sessionId};
        co_await tx.execute(QStringLiteral("UPDATE machine_sessions SET conflict_status = 'resolved', resolution = ?, "
                                           "resolved_by = ? WHERE id = ?"),
                            args);
        // Only a session judged a mistake is stopped as well. With any other resolution it keeps
        // running if it was running, and just its conflict fields change.
        if (resolution != Resolution::mistake) co_return;
        if (const std::optional<CookSession> session = co_await loadOne(tx, sessionId)) {
            co_await endSession(tx, *session, now, userId);
        }
    });
}

QCoro::Task<void> SessionsDao::swapWinner(CookSession session, std::optional<QString> userId, qint64 now) const {
    // Without a recorded opponent there is nothing to swap, and neither session is touched.
    if (!session.conflictWith) co_return;
    const AppDatabase db = co_await database_();
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const QVariantList loser{toDb(Resolution::swapped), orNull(userId), *session.conflictWith};
        co_await tx.execute(QStringLiteral("UPDATE machine_sessions SET conflict_status = 'resolved', resolution = ?, "
                                           "resolved_by = ? WHERE id = ?"),
                            loser);
        // The losing session is loaded and ended in the same transaction that marks it as swapped,
        // so it cannot be left running beside the winner. If it is deleted or was never stored
        // here, the winner's flag is still cleared below.
        if (const std::optional<CookSession> other = co_await loadOne(tx, *session.conflictWith)) {
            co_await endSession(tx, *other, now, userId);
        }
        const QVariantList winner{session.id};
        co_await tx.execute(QStringLiteral("UPDATE machine_sessions SET conflict_status = 'none' WHERE id = ?"),
                            winner);
    });
}

// No value means the correction was written; a text is the reason, ready to show to the user, why
// nothing was changed.
QCoro::Task<std::optional<QString>> SessionsDao::correctTimes(QString sessionId, qint64 newStart,
                                                              std::optional<qint64> newEnd, qint64 now,
                                                              int dayStartHour) const {
    const AppDatabase db = co_await database_();
    co_return co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<std::optional<QString>> {
        const std::optional<CookSession> session = co_await loadOne(tx, sessionId);
        if (!session) co_return QStringLiteral(u"التشغيلة غير موجودة.");
        if (std::optional<QString> refusal = correctionRefusal(*session, newStart, newEnd, now)) co_return refusal;

        // The end is null here only for a session that is still running, since correctionRefusal()
        // turns away any other case, so the update cannot reopen a finished session. The
        // production day is worked out again because a moved start can fall on another day.
        const QVariantList sessionTimes{qlonglong(newStart), orNull(newEnd), qlonglong(now),
                                        isoProductionDate(newStart, dayStartHour), session->id};
        co_await tx.execute(
            QStringLiteral("UPDATE machine_sessions SET started_at = ?, ended_at = ?, corrected_at = ?, "
                           "production_date = ? WHERE id = ?"),
            sessionTimes);
        // The outer phase edges follow the session's, while the boundaries between phases stay
        // put. With phases 100 to 200 and 200 to 300, correcting to 120 and 280 gives 120 to 200
        // and 200 to 280. With a single phase both updates reach the same row.
        if (!session->phases.isEmpty()) {
            const QVariantList firstStart{qlonglong(newStart), qlonglong(now), session->phases.first().id};
            co_await tx.execute(
                QStringLiteral("UPDATE machine_phases SET started_at = ?, corrected_at = ? WHERE id = ?"), firstStart);
            if (newEnd) {
                const QVariantList lastEnd{qlonglong(*newEnd), qlonglong(now), session->phases.last().id};
                co_await tx.execute(
                    QStringLiteral("UPDATE machine_phases SET ended_at = ?, corrected_at = ? WHERE id = ?"), lastEnd);
            }
        }
        co_return std::nullopt;
    });
}

}  // namespace tarvesk
