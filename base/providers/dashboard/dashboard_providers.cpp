#include "base/providers/dashboard/dashboard_providers.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/deliveries_dao.h"
#include "base/data/database/reference_dao.h"
#include "base/data/database/sessions_dao.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sessions/sessions_dao_provider.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/truck_providers.h"

#include <algorithm>
#include <memory>

namespace tarvesk {

namespace {

const QString kTruckStatsTables =
    QStringLiteral("deliveries,delivery_events,clients,client_plans,delivery_statuses,delivery_prices,plan_prices");
const QString kCookerTables = QStringLiteral("machine_sessions,machine_phases,phase_pauses,machines");
const QString kDeviceTables = QStringLiteral("device_status,public_profiles");

// The late list looks back a month, and the plan ledger holds every truck of the plan periods open
// today, so the trucks are loaded over more than the span.
DayRange truckWindow(const DayRange& span, const QDate& today, const QList<ClientPlan>& plans) {
    DayRange window{std::min(span.first, today.addDays(-31)), std::max(span.last, today.addDays(1))};
    const DayRange open = PlanRules::loadRange(plans, today, today);
    window.first = std::min(window.first, open.first);
    window.last = std::max(window.last, open.last);
    return window;
}

QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// What the truck statistics of every range read, in one load for all of them, so that a change to a truck
// reloads it once and not once per range: the lists, the trucks of every range's window, and the events
// and prices of the trucks of every range's span (each range uses those of its own span's trucks).
struct TruckBasis {
    QList<Client> clients;
    QList<ClientPlan> plans;
    StatusBook statuses;
    QHash<QString, double> planPrices;
    QList<Delivery> trucks;  // of the days of every range's window, by day
    QList<DeliveryEvent> events;
    QHash<QString, double> truckPrices;
};

QCoro::Task<TruckBasis> truckBasisOf(Ref& ref) {
    ref.watch(tableRevisionProvider(kTruckStatsTables));
    const QDate today = ref.watch(productionTodayProvider);
    QList<DayRange> spans;
    for (const StatsRange range : statsRangeValues) spans.append(ref.watch(statsSpanProvider(range)));
    const std::shared_ptr<ReferenceDao> reference = ref.watch(referenceDaoProvider);
    const std::shared_ptr<DeliveriesDao> deliveries = ref.watch(deliveriesDaoProvider);

    TruckBasis basis;
    basis.clients = co_await reference->clients();
    basis.plans = co_await reference->clientPlans();
    basis.statuses = StatusBook(co_await reference->deliveryStatuses());
    basis.planPrices = co_await deliveries->planPrices();
    DayRange windows = truckWindow(spans.first(), today, basis.plans);
    DayRange days = spans.first();
    for (const DayRange& span : std::as_const(spans)) {
        const DayRange window = truckWindow(span, today, basis.plans);
        windows = DayRange{std::min(windows.first, window.first), std::max(windows.last, window.last)};
        days = DayRange{std::min(days.first, span.first), std::max(days.last, span.last)};
    }
    basis.trucks = co_await deliveries->inRange(windows.first, windows.last);
    basis.events = co_await deliveries->eventsInRange(days.first, days.last);
    basis.truckPrices = co_await deliveries->pricesInRange(days.first, days.last);
    co_return basis;
}

// Kept for the whole session, like the statistics made of it.
const auto truckBasisProvider = FutureProvider<TruckBasis>("truckBasis", &truckBasisOf);

// The sessions of a range's span: the cooker figures and the findings share the one load.
QCoro::Task<QList<CookSession>> cookerSessionsOf(Ref& ref, const StatsRange& range) {
    ref.watch(tableRevisionProvider(kCookerTables));
    const DayRange span = ref.watch(statsSpanProvider(range));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    co_return co_await dao->figuresInRange(span.first, span.last);
}

const auto cookerSessionsProvider =
    FutureProvider<QList<CookSession>>::family<StatsRange>("cookerSessions", &cookerSessionsOf);

// Of the 30 days before a range's span the findings read only the drying times (for each machine's
// usual time): those alone, not the days' sessions, which at a large plant are hundreds of thousands.
QCoro::Task<QList<DryingTime>> earlierDryingOf(Ref& ref, const StatsRange& range) {
    ref.watch(tableRevisionProvider(kCookerTables));
    const DayRange span = ref.watch(statsSpanProvider(range));
    const std::shared_ptr<SessionsDao> dao = ref.watch(sessionsDaoProvider);
    co_return co_await dao->dryingTimes(span.first.addDays(-30), span.first.addDays(-1));
}

const auto earlierDryingProvider =
    FutureProvider<QList<DryingTime>>::family<StatsRange>("earlierDrying", &earlierDryingOf);

}  // namespace

namespace detail {

DayRange statsSpanOf(Ref& ref, const StatsRange& range) {
    const QDate today = ref.watch(productionTodayProvider);
    const int weekStart = ref.watch(select(currentSettingsProvider, &AppSettings::weekStartDay));
    return statsSpan(range, today, weekStart);
}

StatusBook statusBookOf(Ref& ref) {
    return StatusBook(ref.watch(deliveryStatusesProvider).valueOrNull().value_or(QList<DeliveryStatus>()));
}

QCoro::Task<TruckStats> truckStatsOf(Ref& ref, const StatsRange& range) {
    // Every dependency is taken before the first suspension.
    ref.watch(tableRevisionProvider(kTruckStatsTables));
    const QDate today = ref.watch(productionTodayProvider);
    const DayRange span = ref.watch(statsSpanProvider(range));
    const double truckTons = ref.watch(select(currentSettingsProvider, &AppSettings::truckTons));
    QCoro::Task<TruckBasis> basisTask = ref.watchFuture(truckBasisProvider);

    const TruckBasis basis = co_await std::move(basisTask);
    // A month of a busy plant is thousands of trucks: summed on a worker; a build that was superseded
    // meanwhile is dropped by the provider.
    auto compute = [basis, truckTons, span, today] {
        const DayRange window = truckWindow(span, today, basis.plans);
        QList<Delivery> trucks;
        for (const Delivery& truck : basis.trucks) {
            if (window.first <= truck.scheduledDate && truck.scheduledDate <= window.last) trucks.append(truck);
        }
        return TruckStats::compute(basis.clients, trucks, basis.events, basis.planPrices, basis.plans,
                                   basis.truckPrices, truckTons, span, basis.statuses, today);
    };
    co_return co_await runOffMainThread(std::move(compute));
}

QCoro::Task<CookerStats> cookerStatsOf(Ref& ref, const StatsRange& range) {
    ref.watch(tableRevisionProvider(kCookerTables));
    const DayRange span = ref.watch(statsSpanProvider(range));
    const QDate today = ref.watch(productionTodayProvider);
    const TargetBook targets = ref.watch(currentTargetsProvider);
    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    QCoro::Task<QList<Machine>> machinesTask = ref.watchFuture(machinesProvider);
    QCoro::Task<QList<CookSession>> sessionsTask = ref.watchFuture(cookerSessionsProvider(range));

    const QList<Machine> machines = co_await std::move(machinesTask);
    QList<CookSession> sessions = co_await std::move(sessionsTask);
    const qint64 now = clock->nowMs();
    // Tens of thousands of sessions in a month: computed on a worker, like the truck statistics.
    auto compute = [machines, now, sessions = std::move(sessions), span, targets, today] {
        return CookerStats::compute(machines, now, sessions, span, targets, today);
    };
    co_return co_await runOffMainThread(std::move(compute));
}

QCoro::Task<CookerInsights> cookerInsightsOf(Ref& ref, const StatsRange& range) {
    ref.watch(tableRevisionProvider(kCookerTables));
    const DayRange span = ref.watch(statsSpanProvider(range));
    const QDate today = ref.watch(productionTodayProvider);
    const TargetBook targets = ref.watch(currentTargetsProvider);
    const std::shared_ptr<ServerClock> clock = ref.watch(serverClockProvider);
    const int plannedHours = ref.watch(select(currentSettingsProvider, &AppSettings::plannedHoursPerDay));
    QCoro::Task<QList<Machine>> machinesTask = ref.watchFuture(machinesProvider);
    QCoro::Task<QList<CookSession>> sessionsTask = ref.watchFuture(cookerSessionsProvider(range));
    QCoro::Task<QList<DryingTime>> earlierTask = ref.watchFuture(earlierDryingProvider(range));

    const QList<Machine> machines = co_await std::move(machinesTask);
    QList<CookSession> sessions = co_await std::move(sessionsTask);
    QList<DryingTime> earlier = co_await std::move(earlierTask);
    const qint64 now = clock->nowMs();
    auto compute = [earlier = std::move(earlier), machines, now, plannedHours, sessions = std::move(sessions), span,
                    targets, today] {
        return CookerInsights::computeWithEarlier(earlier, machines, now, plannedHours, sessions, span, targets,
                                                  today);
    };
    co_return co_await runOffMainThread(std::move(compute));
}

QCoro::Task<QList<DeviceReport>> deviceReportsOf(Ref& ref) {
    ref.watch(tableRevisionProvider(kDeviceTables));
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    const std::shared_ptr<ReferenceDao> reference = ref.watch(referenceDaoProvider);

    const AppDatabase db = co_await helper->database();
    const QHash<QString, QString> names = co_await reference->displayNames();
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT * FROM device_status WHERE deleted_at IS NULL ORDER BY last_synced_at DESC"));
    QList<DeviceReport> reports;
    reports.reserve(rows.size());
    for (const SqlRow& row : rows) {
        const QVariant synced = row.value(QStringLiteral("last_synced_at"));
        reports.append(DeviceReport{
            .displayName = names.value(textOf(row.value(QStringLiteral("user_id")))),
            .flavor = textOf(row.value(QStringLiteral("app_flavor"))),
            .version = textOf(row.value(QStringLiteral("app_version"))),
            .lastSyncedAt = synced.isNull() ? std::nullopt : std::optional<qint64>(qint64(synced.toDouble())),
        });
    }
    co_return reports;
}

}  // namespace detail

void refreshDashboard(ProviderContainer& container) {
    container.invalidate(truckBasisProvider);
    container.invalidate(cookerSessionsProvider);
    container.invalidate(earlierDryingProvider);
    container.invalidate(truckStatsProvider);
    container.invalidate(cookerStatsProvider);
    container.invalidate(cookerInsightsProvider);
    container.invalidate(deviceReportsProvider);
}

}  // namespace tarvesk
