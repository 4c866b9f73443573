#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/sessions/target_book.h"
#include "base/core/state/provider.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/providers/sessions/flagged_sessions_provider.h"
#include "base/providers/sessions/sessions_dao_provider.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// The running sessions (every session without an end, oldest start first) and every session action.
// An action takes now, the clock offset, the day-start hour and the acting user at the moment it runs,
// and returns only after the running list was read again; the session lists that depend on it are
// refreshed by the action itself. A failing data access call reaches the caller and reloads nothing.
class RunningSessionsNotifier : public AsyncNotifier<QList<CookSession>> {
public:
    QCoro::Task<QList<CookSession>> build(Ref& ref);

    QCoro::Task<CookSession> start(Machine machine, SessionType type, bool withLoading,
                                   std::optional<QString> sourceSessionId);
    QCoro::Task<void> advance(QString sessionId, std::optional<CookPhase> to = std::nullopt);
    QCoro::Task<void> pause(QString sessionId, PauseReason reason, QString note);
    QCoro::Task<void> resume(QString sessionId);
    QCoro::Task<std::optional<CookSession>> end(QString sessionId);
    QCoro::Task<void> setNotes(QString sessionId, QString text);
    // The refusal text, or none once the new times are written. A refusal reloads nothing.
    QCoro::Task<std::optional<QString>> correctTimes(QString sessionId, std::optional<qint64> newEnd, qint64 newStart);
    QCoro::Task<void> resolve(QString sessionId, Resolution resolution);
    QCoro::Task<void> swapWinner(CookSession session);

private:
    struct Context {
        std::shared_ptr<SessionsDao> dao;
        qint64 now = 0;
        qint64 clockOffsetMs = 0;
        int dayStartHour = 0;
        std::optional<QString> userId;
    };
    // Read once, when the action starts.
    Context context();
    QCoro::Task<void> reload();
};

inline const auto runningSessionsProvider = AsyncNotifierProvider<RunningSessionsNotifier>("runningSessions");

namespace detail {
void tickServerTime(Ref& ref, StreamSink<qint64> sink);
QCoro::Task<TargetBook> loadTargetBook(Ref& ref);
MachinesById machinesById(Ref& ref);
QList<Machine> activeMachines(Ref& ref);
std::optional<CookSession> machineSession(Ref& ref, const QString& machineId);
QCoro::Task<QList<CookSession>> loadDaySessions(Ref& ref, const QDate& day);
QCoro::Task<std::optional<CookSession>> loadSessionById(Ref& ref, const QString& sessionId);
}  // namespace detail

// The server-corrected time, at once and then every second while watched.
inline const auto nowTickerProvider = StreamProvider<qint64>("nowTicker", &detail::tickServerTime).autoDispose();

// The usual phase times: the machine targets with what the plant's own finished sessions taught.
inline const auto targetBookProvider = FutureProvider<TargetBook>("targetBook", &detail::loadTargetBook);

// The usual-time book as a plain value: empty while it loads or after a failure.
inline const auto currentTargetsProvider = Provider<TargetBook>(
    "currentTargets", [](Ref& ref) { return ref.watch(targetBookProvider).valueOrNull().value_or(TargetBook()); });

// Every listed machine by its id; empty while the machines load.
inline const auto machinesByIdProvider = Provider<MachinesById>("machinesById", &detail::machinesById).autoDispose();

// The machines to show: the active ones in their order, and inactive ones that still have a running
// session.
inline const auto activeMachinesProvider =
    Provider<QList<Machine>>("activeMachines", &detail::activeMachines).autoDispose();

// The session a machine's card shows: its first running session that counts, else its first flagged
// running one, else none. A running session settled as a mistake or swapped is never shown.
inline const auto machineSessionProvider =
    Provider<std::optional<CookSession>>::family<QString>("machineSession", &detail::machineSession).autoDispose();

// Every session of a production day, whatever its conflict state.
inline const auto daySessionsProvider =
    FutureProvider<QList<CookSession>>::family<QDate>("daySessions", &detail::loadDaySessions).autoDispose();

// One session with its phases and pauses, or none when it is not on this device.
inline const auto sessionByIdProvider =
    FutureProvider<std::optional<CookSession>>::family<QString>("sessionById", &detail::loadSessionById).autoDispose();

// The day the daily sheet shows: today's production day at first, then the last one chosen.
class SheetDayNotifier : public Notifier<QDate> {
public:
    QDate build(Ref& ref);

    QDate today();
    QDate shift(int days);
    QDate set(QDate day);
};

inline const auto sheetDayProvider = NotifierProvider<SheetDayNotifier>("sheetDay");

}  // namespace tarvesk
