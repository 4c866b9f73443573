#pragma once

#include "base/core/dashboard/session_figures.h"
#include "base/core/errors/app_errors.h"
#include "base/core/sessions/target_book.h"
#include "base/data/database/app_database.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/models/row_values.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tarvesk {

// A session cannot start: the machine already has a running session. The message is for the user.
class MachineBusyException : public UserMessage {
public:
    MachineBusyException(QString machineName, CookSession running);

    const QString& machineName() const { return machineName_; }
    const CookSession& running() const { return running_; }

private:
    QString machineName_;
    CookSession running_;
};

// Every read and write of machine_sessions, machine_phases and phase_pauses. Sessions are loaded whole,
// with their phases and pauses, except for the dashboard's figures (figuresInRange). Writes take "now"
// (server-corrected ms) and the acting user from the caller, clamp every instant they write to the start
// it belongs to, and run each multi-statement change in one write transaction. No row is ever deleted.
class SessionsDao {
public:
    using DatabaseSource = std::function<QCoro::Task<AppDatabase>()>;

    explicit SessionsDao(DatabaseSource database);

    // --- reads ---
    // Every session without an end, flagged and mistaken ones too; oldest start first.
    QCoro::Task<QList<CookSession>> running() const;
    // Newest start first.
    QCoro::Task<QList<CookSession>> flagged() const;
    // The 30 most recently started finished sessions.
    QCoro::Task<QList<CookSession>> recentFinished() const;
    QCoro::Task<std::optional<CookSession>> byId(QString sessionId) const;
    QCoro::Task<QList<CookSession>> forProductionDay(QDate day) const;
    // The reads that bring the pages of the days' sessions, phases and pauses into the page cache, the
    // way forProductionDay reads them, and that prepare the statements of the last day's load (for
    // SyncDatabase::warm when a session opens).
    static QList<SqlStatement> warmUpReads(QDate first, QDate last);
    // Both dates included.
    QCoro::Task<QList<CookSession>> inRange(QDate first, QDate last) const;
    // The same sessions with only the fields the cooker figures and findings read (see readFigureSessionParts),
    // for the dashboard's spans of tens of thousands of sessions; the figures made of them are those made
    // of the whole sessions.
    QCoro::Task<QList<CookSession>> figuresInRange(QDate first, QDate last) const;
    // The drying times of the sessions of those days (both included), as SessionFigures::dryingTimes gives
    // them for the loaded sessions, in no particular order: of the sessions read as figuresInRange reads
    // them, for the days whose sessions only the usual drying times need.
    QCoro::Task<QList<DryingTime>> dryingTimes(QDate first, QDate last) const;
    // Net minutes of the measured phase (drying, or roasting for a roasting session) of the latest 600
    // finished sessions that count, at most 20 per machine and type, newest first.
    QCoro::Task<SessionHistory> history() const;

    // --- writes ---
    // Fails with ArgumentError when a non-normal session would start with loading, and with
    // MachineBusyException when the machine has a running session that is not marked mistake or swapped.
    QCoro::Task<CookSession> start(Machine machine, SessionType type, bool withLoading,
                                   std::optional<QString> sourceSessionId, qint64 now, qint64 clockOffsetMs,
                                   int dayStartHour, std::optional<QString> userId) const;
    // Ends the running phase and starts `to`, or the default next phase (loading -> boiling -> pressurizing
    // -> drying) without one. A move SessionTypeRules refuses does nothing. None when the session is gone.
    QCoro::Task<std::optional<CookSession>> advance(QString sessionId, qint64 now, std::optional<CookPhase> to,
                                                    std::optional<QString> userId) const;
    // Opens a pause in the running phase unless one is open already.
    QCoro::Task<void> pause(QString sessionId, QString note, qint64 now, PauseReason reason) const;
    QCoro::Task<void> resume(QString sessionId, qint64 now) const;
    // Closes the open pause, the running phase and the session. None when the session is gone.
    QCoro::Task<std::optional<CookSession>> end(QString sessionId, qint64 now, std::optional<QString> userId) const;
    QCoro::Task<void> setNotes(QString sessionId, QString notes) const;
    // Records the review decision. A session settled as a mistake that is still running is ended at now
    // in the same transaction, so it neither blocks nor rings for ever.
    QCoro::Task<void> resolve(QString sessionId, Resolution resolution, std::optional<QString> userId,
                              qint64 now) const;
    // Adopts the flagged session: the session it conflicts with is resolved as swapped (and ended at now
    // when it still runs), this one is cleared. Does nothing without conflictWith.
    QCoro::Task<void> swapWinner(CookSession session, std::optional<QString> userId, qint64 now) const;
    // Moves the start (and, for an ended session, the end). Returns the refusal text and writes nothing
    // when the new times do not fit the session; none on success.
    QCoro::Task<std::optional<QString>> correctTimes(QString sessionId, qint64 newStart, std::optional<qint64> newEnd,
                                                     qint64 now, int dayStartHour) const;

private:
    static QCoro::Task<QList<CookSession>> load(AppDatabase db, QString condition, QVariantList args = {},
                                                QString order = QStringLiteral("started_at, id"),
                                                std::optional<int> limit = std::nullopt);
    static QCoro::Task<std::optional<CookSession>> loadOne(AppDatabase db, QString sessionId);
    static QCoro::Task<void> insert(AppDatabase db, QString table, ColumnValues values);
    static QCoro::Task<void> endPhase(AppDatabase db, SessionPhase phase, qint64 now, std::optional<QString> userId);
    // Closes the open pause, the running phase and the session; nothing for an ended session.
    static QCoro::Task<void> endSession(AppDatabase db, CookSession session, qint64 now, std::optional<QString> userId);
    static QString newId();

    DatabaseSource database_;
};

}  // namespace tarvesk
