/*
 * Serves the running sessions and what the screens derive from them. An action of the notifier
 * takes a snapshot of clock, settings and user, calls the DAO with it, then invalidates the
 * dependent providers and waits for the new running list. The loaders watch the revision of the
 * session tables, so they also reload when those tables change without an action. The machine
 * functions combine the machine list with the running list, and the sheet's day follows the
 * production day until another day is chosen.
 */
#include "base/providers/sessions/session_providers.h"

#include "base/core/errors/app_errors.h"
#include "base/core/sessions/session_rules.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/production_today_provider.h"
#include "base/providers/sync/server_clock_provider.h"

#include <QTimer>

#include <memory>
#include <stdexcept>

namespace tarvesk {

namespace {

constexpr int kTickMs = 1000;

// A machine's list, empty while it loads or after a failure.
QList<Machine> machinesOf(Ref& ref) { return ref.watch(machinesProvider).valueOrNull().value_or(QList<Machine>()); }

// Without a value the list is empty, so activeMachines falls back to the active machines alone and
// machineSession to none.
QList<CookSession> runningOf(Ref& ref) {
    return ref.watch(runningSessionsProvider).valueOrNull().value_or(QList<CookSession>());
}

// Such a session can still be without an end and so be in the running list. Only machineSession
// skips it; activeMachines still counts its machine as busy.
bool settledAway(const CookSession& session) {
    return session.resolution == Resolution::mistake || session.resolution == Resolution::swapped;
}

}  // namespace

// --- running sessions ---

QCoro::Task<QList<CookSession>> RunningSessionsNotifier::build(Ref& ref) {
    ref.watch(tableRevisionProvider(kSessionTablesKey));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    co_return co_await dao->running();
}

// Uses read, not watch: an action needs the values of this moment and must not make the notifier
// rebuild when one of them changes later. Outside a session userId is none.
RunningSessionsNotifier::Context RunningSessionsNotifier::context() {
    Ref& own = ref();
    const std::shared_ptr<ServerClock> clock = own.read(serverClockProvider);
    const std::optional<AppSession> session = own.read(appSessionProvider);
    return Context{
        .dao = own.read(sessionsDaoProvider),
        .now = clock->nowMs(),
        .clockOffsetMs = clock->offsetMs(),
        .dayStartHour = own.read(currentSettingsProvider).productionDayStartHour,
        .userId = session ? std::optional<QString>(session->userId) : std::nullopt,
    };
}

QCoro::Task<void> RunningSessionsNotifier::reload() {
    try {
        Ref& own = ref();
        // Invalidated before future() is called below, so that the wait is for the new list and
        // not the one from before the action. The other providers are only marked here; nothing
        // waits for them. sessionByIdProvider is not among them and follows the table revision.
        own.invalidateSelf();
        own.invalidate(daySessionsProvider);
        own.invalidate(flaggedSessionsProvider);
        own.invalidate(targetBookProvider);
        own.invalidate(tableCountsProvider);
    } catch (const ProviderStateError&) {
        co_return;  // disposed meanwhile: nobody waits for the list
    }
    co_await future();
}

QCoro::Task<CookSession> RunningSessionsNotifier::start(Machine machine, SessionType type, bool withLoading,
                                                        std::optional<QString> sourceSessionId) {
    // Holds the notifier through the suspensions below, since the session may be disposed while
    // the DAO works. It needs a notifier owned by a shared_ptr. The other actions do the same.
    const auto alive = shared_from_this();
    // Taken before the first suspension, so the session starts at the time of the call, however
    // long the write takes.
    const Context c = context();
    const CookSession started = co_await c.dao->start(std::move(machine), type, withLoading, std::move(sourceSessionId),
                                                      c.now, c.clockOffsetMs, c.dayStartHour, c.userId);
    co_await reload();
    co_return started;
}

QCoro::Task<void> RunningSessionsNotifier::advance(QString sessionId, std::optional<CookPhase> to) {
    const auto alive = shared_from_this();
    const Context c = context();
    // A missing target phase is handed on as none; this method does not work out the next phase
    // itself.
    co_await c.dao->advance(std::move(sessionId), c.now, to, c.userId);
    co_await reload();
}

QCoro::Task<void> RunningSessionsNotifier::pause(QString sessionId, PauseReason reason, QString note) {
    const auto alive = shared_from_this();
    const Context c = context();
    // The DAO takes the note before the time and the reason, unlike this method's own order.
    co_await c.dao->pause(std::move(sessionId), std::move(note), c.now, reason);
    co_await reload();
}

QCoro::Task<void> RunningSessionsNotifier::resume(QString sessionId) {
    const auto alive = shared_from_this();
    const Context c = context();
    co_await c.dao->resume(std::move(sessionId), c.now);
    co_await reload();
}

QCoro::Task<std::optional<CookSession>> RunningSessionsNotifier::end(QString sessionId) {
    const auto alive = shared_from_this();
    const Context c = context();
    std::optional<CookSession> ended = co_await c.dao->end(std::move(sessionId), c.now, c.userId);
    // The list is read again even when the DAO returned none.
    co_await reload();
    co_return ended;
}

QCoro::Task<void> RunningSessionsNotifier::setNotes(QString sessionId, QString text) {
    const auto alive = shared_from_this();
    const Context c = context();
    co_await c.dao->setNotes(std::move(sessionId), std::move(text));
    co_await reload();
}

QCoro::Task<std::optional<QString>> RunningSessionsNotifier::correctTimes(QString sessionId,
                                                                          std::optional<qint64> newEnd,
                                                                          qint64 newStart) {
    const auto alive = shared_from_this();
    const Context c = context();
    // The DAO takes start before end, while this method takes the end first. Swapping two plain
    // numbers in a call would still compile, because a qint64 converts to an optional one.
    std::optional<QString> refusal =
        co_await c.dao->correctTimes(std::move(sessionId), newStart, newEnd, c.now, c.dayStartHour);
    // Leaves before the reload and hands the text to the caller; an empty optional therefore means
    // success.
    if (refusal) co_return refusal;
    co_await reload();
    co_return std::nullopt;
}

QCoro::Task<void> RunningSessionsNotifier::resolve(QString sessionId, Resolution resolution) {
    const auto alive = shared_from_this();
    const Context c = context();
    co_await c.dao->resolve(std::move(sessionId), resolution, c.userId, c.now);
    co_await reload();
}

QCoro::Task<void> RunningSessionsNotifier::swapWinner(CookSession session) {
    const auto alive = shared_from_this();
    const Context c = context();
    co_await c.dao->swapWinner(std::move(session), c.userId, c.now);
    co_await reload();
}

// --- the other session providers ---

namespace detail {

void tickServerTime(Ref& ref, StreamSink<qint64> sink) {
    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    // Sent before the timer starts, so a watcher need not wait a second for its first value.
    sink.add(clock->nowMs());
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(kTickMs);
    // Each tick asks the clock again instead of adding 1000 to the last value, so late ticks add
    // up to no drift and a new offset shows at the next tick.
    QObject::connect(timer.get(), &QTimer::timeout, [sink, clock] { sink.add(clock->nowMs()); });
    timer->start();
    // This callback also owns the timer: without the captured pointer it would be destroyed when
    // the function returns, and the ticks would end.
    ref.onDispose([timer] { timer->stop(); });
}

QCoro::Task<TargetBook> loadTargetBook(Ref& ref) {
    // Every dependency is taken before the first suspension: the Ref is not to be kept.
    ref.watch(tableRevisionProvider(kSessionTablesKey));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    // Called here to register the dependency, but awaited only on the next line. A failure of the
    // targets or the history fails the whole book, and currentTargetsProvider then gives an empty
    // one.
    QCoro::Task<QList<MachineTarget>> targets = ref.watchFuture(machineTargetsProvider);
    const QList<MachineTarget> stored = co_await std::move(targets);
    const SessionHistory history = co_await dao->history();
    co_return TargetBook(stored, history);
}

MachinesById machinesById(Ref& ref) {
    MachinesById byId;
    for (const Machine& machine : machinesOf(ref)) byId.insert(machine.id, machine);
    return byId;
}

QList<Machine> activeMachines(Ref& ref) {
    const QList<CookSession> running = runningOf(ref);
    QList<Machine> shown;
    for (const Machine& machine : machinesOf(ref)) {
        // An inactive machine with a running session stays in the list, so that session can still
        // be reached; an inactive one without any is left out.
        const bool busy = std::any_of(running.cbegin(), running.cend(),
                                      [&](const CookSession& s) { return s.machineId == machine.id; });
        if (machine.active || busy) shown.append(machine);
    }
    return shown;
}

std::optional<CookSession> machineSession(Ref& ref, const QString& machineId) {
    std::optional<CookSession> flagged;
    for (const CookSession& session : runningOf(ref)) {
        if (session.machineId != machineId || settledAway(session)) continue;
        if (session.conflictStatus != ConflictStatus::flagged) return session;
        // Keeps the first flagged session but goes on looking. With a mistake, a flagged and an
        // unflagged session in that order, the unflagged one is returned; without it, the flagged
        // one.
        if (!flagged) flagged = session;
    }
    return flagged;
}

QCoro::Task<QList<CookSession>> loadDaySessions(Ref& ref, const QDate& day) {
    ref.watch(tableRevisionProvider(kSessionTablesKey));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    // The references ref and day are used only up to this single suspension. A further co_await
    // placed before them would need copies.
    co_return co_await dao->forProductionDay(day);
}

QCoro::Task<std::optional<CookSession>> loadSessionById(Ref& ref, const QString& sessionId) {
    ref.watch(tableRevisionProvider(kSessionTablesKey));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    co_return co_await dao->byId(sessionId);
}

QCoro::Task<QList<CookSession>> loadFlaggedSessions(Ref& ref) {
    ref.watch(tableRevisionProvider(kSessionTablesKey));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    // Reloaded in two ways: through the watched revision, and through the notifier's reload after
    // an action.
    co_return co_await dao->flagged();
}

}  // namespace detail

// --- the daily sheet's day ---

QDate SheetDayNotifier::build(Ref& ref) {
    // A sheet left on today moves on with the production day; a day chosen by hand stays.
    ref.listen(productionTodayProvider, [this](const std::optional<QDate>& previous, const QDate& next) {
        // Compared by value: if the production day moves from the 5th to the 6th, a sheet on the
        // 5th goes along and one on the 2nd stays. A sheet set back to today by hand follows again
        // too.
        if (previous && state() == *previous) setState(next);
    });
    // today() reads the provider without watching it. A watch would rebuild the notifier on each
    // new production day and lose a day chosen by hand.
    return today();
}

QDate SheetDayNotifier::today() { return ref().read(productionTodayProvider); }

// Counts from the day shown, not from today: on the 10th, shift(-1) shows and returns the 9th.
QDate SheetDayNotifier::shift(int days) { return set(state().addDays(days)); }

QDate SheetDayNotifier::set(QDate day) {
    setState(day);
    return day;
}

}  // namespace tarvesk
