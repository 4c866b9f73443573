/*
 * Loads the shown week of trucks, works it out on a worker thread and carries out the screen's
 * writes to it. The build watches its settings, dates and table revision, so a change to one of
 * them computes the week again. Writes that add rows first read the current week for a starting
 * status, a plan or a sort order; the rows then go through a DAO, and the write normally ends by
 * awaiting the reload. The reload leaves the rebuild to the table watch when a count is due, and
 * otherwise invalidates the week itself.
 */
#include "base/providers/trucks/truck_week_notifier.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/friendly_error.h"
#include "base/core/errors/logging.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/production_today_provider.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/week_state.h"

#include <qcoro/qcorosignal.h>

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tarvesk {

namespace {

// A truck added by hand or copied: no notes, plate or driver; its plan the one the ledger picks.
NewDelivery newTruck(const QString& clientId, const QDate& day, const QString& statusId,
                     const std::optional<PlanSlot>& slot, std::optional<double> weightTons) {
    // Without a slot the plan id keeps its default, so a truck can be added on a day no plan
    // covers.
    NewDelivery truck;
    truck.clientId = clientId;
    truck.scheduledDate = day;
    truck.statusId = statusId;
    if (slot) truck.planId = slot->plan().id;
    truck.weightTons = weightTons;
    return truck;
}

}  // namespace

// Everything is watched before the first co_await, so the dependencies are registered even when
// one of the reads below fails, and a later change still rebuilds the week.
QCoro::Task<TruckWeek> TruckWeekNotifier::build(Ref& ref) {
    ref.watch(tableRevisionProvider(QString::fromUtf16(kTruckWeekTables)));
    const QDate weekStart = ref.watch(selectedWeekProvider);
    const double defaultTons = ref.watch(select(currentSettingsProvider, &AppSettings::truckTons));
    // Rebuilt when the next production day starts, so the day marked as today moves on overnight.
    const QDate today = ref.watch(productionTodayProvider);
    const std::shared_ptr<ReferenceDao> reference = ref.watch(referenceDaoProvider);
    const std::shared_ptr<DeliveriesDao> deliveries = ref.watch(deliveriesDaoProvider);

    const QList<Client> clients = co_await reference->clients();
    const QList<ClientPlan> plans = co_await reference->clientPlans();
    const StatusBook book(co_await reference->deliveryStatuses());
    // The range is worked out from the plans as well as the seven days shown (weekStart to
    // weekStart + 6), so the trucks loaded can lie outside the shown week.
    const DayRange range = PlanRules::loadRange(plans, weekStart, DateUtilsX::addDays(weekStart, 6));
    QList<Delivery> trucks = co_await deliveries->inRange(range.first, range.last);
    // Thousands of trucks in a plan's range: the week is worked out on a worker thread, and the loaded
    // trucks, moved in, are freed there too. Named, not a temporary in the co_await: this compiler
    // destroys such a temporary twice.
    auto compute = [clients, trucks = std::move(trucks), plans, book, today, weekStart, defaultTons] {
        // Works only on values the lambda owns: the worker thread must not reach into the Ref or
        // this notifier.
        return TruckWeek::build(clients, trucks, plans, book, today, weekStart, defaultTons);
    };
    co_return co_await runOffMainThread(std::move(compute));
}

// Read, not watched: a write needs the DAO of the moment and must not add a dependency to the
// week.
std::shared_ptr<DeliveriesDao> TruckWeekNotifier::dao() { return ref().read(deliveriesDaoProvider); }

bool TruckWeekNotifier::tablesWatchWillRebuild() {
    const QString key = QString::fromUtf16(kTruckWeekTables);
    SyncDatabase* const database = ref().read(activeSyncProvider);
    // The revision must already hold a value, because reload() calls value() on it right after a
    // true answer from here.
    return database && ref().read(tableRevisionProvider(key)).hasValue() &&
           database->watchRunDue(tableRevisionTables(key));
}

QCoro::Task<void> TruckWeekNotifier::nextTablesRevision() {
    const QString key = QString::fromUtf16(kTruckWeekTables);
    // One timer serves both ways of resuming: the time limit, and a new count, which restarts it
    // at zero. The coroutine therefore goes on from the event loop and not from inside the
    // provider's notification.
    QTimer wake;
    wake.setSingleShot(true);
    // Bounded, should the watch end with the session before it counts.
    wake.start(kWatchWait);
    // Declared after the timer so that it is destroyed first; the callback holds a reference to
    // the timer and must not outlive it.
    const Subscription heard =
        ref().container().listen(tableRevisionProvider(key), [&wake](const AsyncValue<int>&) { wake.start(0); });
    co_await qCoro(&wake, &QTimer::timeout);
}

QCoro::Task<void> TruckWeekNotifier::reload(bool clientsChanged) {
    bool watched = false;
    try {
        ref().invalidate(tableCountsProvider);
        // Invalidated before the week, whose rebuild is awaited below, so the client list is not
        // left stale after a client was added.
        if (clientsChanged) ref().invalidate(clientsProvider);
        // The week watches its tables: when the write changed them, the watch's next count (due now)
        // rebuilds it after the write, and that is the week waited for; rebuilding it here too would
        // build it twice, the second time for nothing. A write that changed none of them rebuilds it here.
        watched = tablesWatchWillRebuild();
        if (!watched) ref().invalidateSelf();
    } catch (const ProviderStateError&) {
        logExpected(lcProviders, "Reloading the week (the session closed meanwhile)", std::current_exception());
        co_return;
    }
    try {
        if (watched) {
            // Taken before waiting, to tell a new count from a wait that ran out. With 7 seen, 8
            // afterwards means the watch has rebuilt the week; 7 again, or no value, means it is
            // invalidated here.
            const int seen = ref().read(tableRevisionProvider(QString::fromUtf16(kTruckWeekTables))).value();
            co_await nextTablesRevision();
            // Not counted in time (the session closing): rebuilt here.
            if (ref().read(tableRevisionProvider(QString::fromUtf16(kTruckWeekTables))).valueOrNull().value_or(seen) == seen)
                ref().invalidateSelf();
        }
        // Throws when the rebuild failed. The handlers below keep that from the caller, whose
        // write is already stored.
        co_await future();
    } catch (const ProviderStateError&) {
        logExpected(lcProviders, "Reloading the week (the session closed meanwhile)", std::current_exception());
    } catch (const std::exception& e) {
        logSwallowed(lcProviders, "Trucks: reloading the week after a write", e);
    }
}

QCoro::Task<void> TruckWeekNotifier::addAll(QList<NewDelivery> trucks, WriteCount count) {
    // Taken before the list is moved into the DAO; the last report needs it too.
    const qsizetype total = trucks.size();
    // The counts come from the database's thread; they are told here, and not after the write has ended.
    auto listening = std::make_shared<bool>(true);
    std::function<void(qsizetype)> inserted;
    if (count) {
        count(0, total);
        // The home thread is captured here because the lambda itself runs on the database's
        // thread. The flag is shared, since a queued report can still be waiting when this
        // coroutine has ended; without it a late "25 of 40" could follow the closing "40 of 40".
        inserted = [count, total, listening, home = QThread::currentThread()](qsizetype done) {
            QMetaObject::invokeMethod(
                QAbstractEventDispatcher::instance(home),
                [count, total, listening, done] {
                    if (*listening) count(done, total);
                },
                Qt::QueuedConnection);
        };
    }
    try {
        co_await dao()->add(std::move(trucks), std::move(inserted));
    } catch (...) {
        *listening = false;
        // A failed write gives no closing report, and the caller gets the exception.
        throw;
    }
    *listening = false;
    if (count) count(total, total);
}

// Callers may dereference the returned status's id without a check: a missing status or id throws
// here. They call it before writing, so that failure leaves the tables untouched.
DeliveryStatus TruckWeekNotifier::initialOf(const TruckWeek& week) {
    const std::optional<DeliveryStatus> initial = week.statusBook().initial();
    if (!initial || !initial->id) {
        throw StateError(QStringLiteral(u"لا توجد حالة بداية للعربيات. أضفها من الإعدادات."));
    }
    return *initial;
}

int TruckWeekNotifier::nextSortOrder(const TruckWeek& week) {
    // Starting at 0 gives the first client 1; with orders 1, 4 and 9 the next is 10.
    int highest = 0;
    for (const Client& client : week.clients()) highest = std::max(highest, client.sortOrder);
    return highest + 1;
}

QCoro::Task<AddedTruck> TruckWeekNotifier::addTruck(QString clientId, QDate day, std::optional<double> pricePerTon,
                                                    std::optional<double> weightTons) {
    // Keeps the notifier alive while the coroutine is suspended, as its members are used after
    // each wait. The other writes do the same.
    const auto alive = shared_from_this();
    const TruckWeek week = co_await future();
    const DeliveryStatus initial = initialOf(week);
    const std::optional<PlanSlot> slot = week.ledger().choose(clientId, day);
    const std::shared_ptr<DeliveriesDao> deliveries = dao();
    QList<NewDelivery> one;
    one.append(newTruck(clientId, day, *initial.id, slot, weightTons));
    const QStringList ids = co_await deliveries->add(one);
    AddedTruck added;
    // value(0) gives an empty id, not an out-of-range access, should the list be empty.
    added.id = ids.value(0);
    if (pricePerTon) {
        // A second step of its own: the truck is in whatever happens to its price.
        try {
            co_await deliveries->setPrice(added.id, pricePerTon);
        } catch (const std::exception& e) {
            added.priceError = friendlyError(e);
        }
    }
    try {
        // Recorded only now because the id is not known until the insert has returned.
        ref().read(localStatusChangesProvider.notifier())->record(added.id);
    } catch (const ProviderStateError&) {
        co_return added;  // the session closed meanwhile
    }
    co_await reload();
    co_return added;
}

// The arguments are taken by value so that the coroutine holds its own copies across the waits.
// The change is recorded before the write, so the mark is in place by the time the new status can
// be seen.
QCoro::Task<void> TruckWeekNotifier::setStatus(Delivery truck, QString statusId, std::optional<double> weightTons) {
    const auto alive = shared_from_this();
    ref().read(localStatusChangesProvider.notifier())->record(truck.id);
    co_await dao()->setStatus(truck.id, statusId, weightTons);
    co_await reload();
}

QCoro::Task<void> TruckWeekNotifier::undoStatus(Delivery truck) {
    const auto alive = shared_from_this();
    ref().read(localStatusChangesProvider.notifier())->record(truck.id);
    // Not setStatus(), which keeps the stored weight when given none: an undo has to bring back a
    // missing weight too.
    co_await dao()->restore(truck.id, truck.statusId, truck.weightTons);
    co_await reload();
}

QCoro::Task<void> TruckWeekNotifier::remove(Delivery truck) {
    const auto alive = shared_from_this();
    co_await dao()->remove(truck.id);
    co_await reload();
}

QCoro::Task<void> TruckWeekNotifier::saveDetails(Delivery truck, QString statusId, std::optional<double> weightTons,
                                                 QString truckPlate, QString driverName, QString notes,
                                                 std::optional<std::optional<double>> priceChange) {
    const auto alive = shared_from_this();
    const std::shared_ptr<DeliveriesDao> deliveries = dao();
    // The outer optional says whether to touch the price, the inner one is the new value: a holder
    // of 250 stores 250, a holder of none is passed on as none.
    if (priceChange) co_await deliveries->setPrice(truck.id, *priceChange);
    // An unchanged status is neither written nor recorded, so saving only notes does not silence
    // alerts for this truck.
    if (statusId != truck.statusId) {
        ref().read(localStatusChangesProvider.notifier())->record(truck.id);
        // No weight is passed here; updateDetails() below writes it.
        co_await deliveries->setStatus(truck.id, statusId);
    }
    // The order differs from this method's own: driver, notes, then plate. All three are QString,
    // so a swap would compile unnoticed.
    co_await deliveries->updateDetails(truck.id, driverName, notes, truckPlate, weightTons);
    co_await reload();
}

QCoro::Task<QString> TruckWeekNotifier::addClient(QString name) {
    const auto alive = shared_from_this();
    const TruckWeek week = co_await future();
    const std::shared_ptr<ReferenceDao> reference = ref().read(referenceDaoProvider);
    const QString id = co_await reference->addClient(name.trimmed(), nextSortOrder(week));
    co_await reload(true);
    co_return id;
}

QCoro::Task<int> TruckWeekNotifier::copyPreviousWeek(WriteCount count) {
    const auto alive = shared_from_this();
    const TruckWeek week = co_await future();
    const QDate first = week.weekStart();
    const std::shared_ptr<DeliveriesDao> deliveries = dao();
    const QList<Delivery> previous =
        co_await deliveries->inRange(DateUtilsX::addDays(first, -7), DateUtilsX::addDays(first, -1));

    // Keeps the cells in the order first met, which iterating the hash would not; the new trucks
    // are inserted in that order.
    QList<TruckCellKey> order;
    QHash<TruckCellKey, int> wanted;
    for (const Delivery& truck : previous) {
        if (week.statusBook().isCancelled(truck.statusId)) continue;
        // Relies on fromParts() carrying days past the month's end: 28 January asks for day 35,
        // meant as 4 February.
        const QDate day = DateUtilsX::fromParts(truck.scheduledDate.year(), truck.scheduledDate.month(),
                                                truck.scheduledDate.day() + 7);
        const TruckCellKey key{truck.clientId, DateUtilsX::toIsoDate(day)};
        if (!wanted.contains(key)) order.append(key);
        ++wanted[key];
    }
    // Asked for before the missing trucks are counted, so a plant without a starting status gets
    // the error even when nothing would be added.
    const DeliveryStatus initial = initialOf(week);

    QList<NewDelivery> missing;
    for (const TruckCellKey& key : order) {
        const QDate day = DateUtilsX::fromIsoDate(key.second);
        const int existing = static_cast<int>(week.cellCount(key.first, day));
        const std::optional<PlanSlot> slot = week.ledger().choose(key.first, day);
        // Only the shortfall is added: 3 wanted with 1 present gives 2 new trucks, while 4 present
        // gives none. Running the copy again therefore does not double a cell that is already
        // full.
        for (int n = existing; n < wanted.value(key); ++n) {
            missing.append(newTruck(key.first, day, *initial.id, slot, std::nullopt));
        }
    }
    const int added = static_cast<int>(missing.size());
    // With nothing missing there is no write, no reload and no call to the progress callback.
    if (added > 0) {
        co_await addAll(std::move(missing), std::move(count));
        co_await reload();
    }
    co_return added;
}

}  // namespace tarvesk
