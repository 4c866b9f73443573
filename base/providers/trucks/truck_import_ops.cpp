// The import operations of TruckWeekNotifier: a read truck table turned into trucks of the week.
#include "base/core/errors/app_errors.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/trucks/truck_import_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/trucks/truck_week_notifier.h"

#include <QHash>
#include <QSet>

namespace tarvesk {

namespace {

// One group of rows: a client on a day.
struct ImportGroup {
    QString clientId;
    QDate day;
    // Kept in the order of the import, because importTrucks passes over rows from the front when
    // trucks are already recorded.
    QList<ImportedTruck> rows;
};

// No weight, driver or price: only what the table says.
NewDelivery importedTruck(const ImportGroup& group, const ImportedTruck& row, const QString& statusId,
                          const std::optional<BookedPlan>& plan) {
    NewDelivery truck;
    truck.clientId = group.clientId;
    truck.scheduledDate = group.day;
    truck.statusId = statusId;
    // Without a plan, planId keeps the default of NewDelivery.
    if (plan) truck.planId = plan->plan.id;
    truck.notes = row.notes;
    truck.truckPlate = row.plate;
    return truck;
}

}  // namespace

// Waits for the week to load, because the names are taken from its status book.
QCoro::Task<ImportStatusNames> TruckWeekNotifier::statusNames() {
    const auto alive = shared_from_this();
    const TruckWeek week = co_await future();
    co_return TruckImportRules::statusNames(week.statusBook());
}

QCoro::Task<QList<ImportedKind>> TruckWeekNotifier::missingStatusKinds(TruckImport import) {
    const auto alive = shared_from_this();
    const TruckWeek week = co_await future();
    co_return TruckImportRules::missingKinds(import, week.statusBook());
}

// Lists the names that match no client, each key once, in the order of the import. Names are
// compared by nameKey, so two spellings with the same key count as one, and the first spelling is
// returned, trimmed.
QCoro::Task<QStringList> TruckWeekNotifier::unknownClients(TruckImport import) {
    const auto alive = shared_from_this();
    const std::shared_ptr<ReferenceDao> reference = ref().read(referenceDaoProvider);
    QSet<QString> known;
    const QList<Client> clients = co_await reference->clients();
    for (const Client& client : clients) known.insert(TruckImportRules::nameKey(client.nameAr));
    QSet<QString> met;
    QStringList names;
    for (const ImportedTruck& row : import.trucks) {
        const QString key = TruckImportRules::nameKey(row.clientName);
        if (known.contains(key) || met.contains(key)) continue;
        met.insert(key);
        names.append(row.clientName.trimmed());
    }
    co_return names;
}

QString TruckWeekNotifier::olderRowsText() {
    return QStringLiteral(
        u"في الملف عربيات أقدم من البيانات المحفوظة على هذا الجهاز، فلا يمكن التأكد من أنها غير "
        u"مسجلة بالفعل. شغّل «تنزيل البيانات الأقدم» من صفحة الحساب وانتظر اكتمال المزامنة، ثم أعد "
        u"الاستيراد.");
}

// Counts the import's rows from before the window of trucks that sync keeps on the device.
// importTrucks refuses the import when there are any, because such rows could not be compared with
// the recorded trucks.
QCoro::Task<RowsBeforeWindow> TruckWeekNotifier::rowsBeforeWindow(TruckImport import) {
    const auto alive = shared_from_this();
    const QDate start = TruckImportRules::windowStart(DateUtilsX::dateOnly(ref().read(serverClockProvider)->now()));
    // Without sync every truck is on the device; with the older data switched on, so are old ones.
    const std::optional<SessionControls> controls = ref().read(sessionControlsProvider);
    // With sync active and no session controls, the older trucks are taken as not being on the
    // device.
    const bool holdsAll = !ref().read(activeSyncProvider) || (controls && controls->loadOlderData());
    if (holdsAll) co_return RowsBeforeWindow{0, start};
    co_return TruckImportRules::rowsBefore(import, start);
}

// Groups the rows by client and day and compares each group with the recorded trucks by number
// alone, not by plate or notes. Importing a file again therefore adds nothing for a group whose
// rows all became trucks the first time.
QCoro::Task<ImportOutcome> TruckWeekNotifier::importTrucks(TruckImport import, bool addMissing, WriteCount count) {
    ImportOutcome outcome;
    if (import.trucks.isEmpty()) co_return outcome;
    const auto alive = shared_from_this();
    const RowsBeforeWindow older = co_await rowsBeforeWindow(import);
    // Thrown before the first write, so a refused import leaves neither clients nor trucks behind.
    if (older.count > 0) throw UserMessage(olderRowsText());
    const TruckWeek week = co_await future();
    const std::shared_ptr<ReferenceDao> reference = ref().read(referenceDaoProvider);
    const std::shared_ptr<DeliveriesDao> deliveries = dao();

    QHash<QString, QString> idByKey;
    const QList<Client> clients = co_await reference->clients();
    // When two clients share a key, the later one in the list gets the rows.
    for (const Client& client : clients) idByKey.insert(TruckImportRules::nameKey(client.nameAr), client.id);

    const QStringList unknown = co_await unknownClients(import);
    if (addMissing) {
        // One write of their own, before the trucks: they stay when the trucks' insert fails.
        const QStringList ids = co_await reference->addClients(unknown, nextSortOrder(week));
        // Relies on addClients returning one id for each name in the same order, since ids[i] is
        // taken as the id of unknown[i].
        for (qsizetype i = 0; i < unknown.size(); ++i) idByKey.insert(TruckImportRules::nameKey(unknown[i]), ids[i]);
        outcome.createdClients = unknown;
    } else {
        outcome.skippedClients = unknown;
    }

    QList<ImportGroup> groups;
    QHash<TruckCellKey, qsizetype> groupIndex;
    for (const ImportedTruck& row : import.trucks) {
        const auto client = idByKey.constFind(TruckImportRules::nameKey(row.clientName));
        // A row without a client is passed over here; its name is reported through skippedClients.
        if (client == idByKey.cend()) continue;
        const TruckCellKey key{*client, DateUtilsX::toIsoDate(row.date)};
        auto found = groupIndex.constFind(key);
        if (found == groupIndex.cend()) {
            // Stores the position in groups rather than a pointer, which would not survive the
            // list growing.
            found = groupIndex.insert(key, groups.size());
            groups.append(ImportGroup{*client, row.date, {}});
        }
        groups[*found].rows.append(row);
    }
    // No row found its client, so there is no day to look up and nothing to add; this also keeps
    // groups.first() below from meeting an empty list.
    if (groups.isEmpty()) {
        if (!outcome.createdClients.isEmpty()) co_await reload(true);
        co_return outcome;
    }

    // One query covers the span from the earliest to the latest day. It can also bring trucks of
    // other clients or days, whose counts are simply not looked up.
    QDate first = groups.first().day;
    QDate last = first;
    for (const ImportGroup& group : groups) {
        first = std::min(first, group.day);
        last = std::max(last, group.day);
    }
    QHash<TruckCellKey, int> recorded;
    const QList<Delivery> present = co_await deliveries->inRange(first, last);
    for (const Delivery& truck : present) {
        ++recorded[TruckCellKey{truck.clientId, DateUtilsX::toIsoDate(truck.scheduledDate)}];
    }
    const QList<ClientPlan> plans = co_await reference->clientPlans();

    QList<NewDelivery> trucks;
    for (const ImportGroup& group : groups) {
        // Gives 0 when the client has no recorded truck on that day.
        const int existing = recorded.value(TruckCellKey{group.clientId, DateUtilsX::toIsoDate(group.day)});
        // With 2 recorded trucks and 5 rows, 2 count as already there and the rows at index 2, 3
        // and 4 go on. With 4 recorded and 3 rows, 3 count and the loop below does not run.
        outcome.alreadyThere += std::min(existing, static_cast<int>(group.rows.size()));
        // One client on one day: one plan for all its rows.
        const std::optional<BookedPlan> plan =
            existing < group.rows.size() ? PlanRules::planFor(group.clientId, group.day, plans) : std::nullopt;
        for (qsizetype n = existing; n < group.rows.size(); ++n) {
            const ImportedTruck& row = group.rows[n];
            const std::optional<DeliveryStatus> status = TruckImportRules::statusFor(row, week.statusBook());
            // A row whose status cannot be resolved to an id is counted and left out, without
            // stopping the rest of the import.
            if (!status || !status->id) {
                ++outcome.withoutStatus;
                continue;
            }
            trucks.append(importedTruck(group, row, *status->id, plan));
        }
    }
    // Counted before the list is moved into addAll.
    outcome.added = static_cast<int>(trucks.size());
    if (!trucks.isEmpty()) co_await addAll(std::move(trucks), std::move(count));
    // Runs even when no truck was added; the argument tells reload whether clients were created.
    co_await reload(!outcome.createdClients.isEmpty());
    co_return outcome;
}

}  // namespace tarvesk
