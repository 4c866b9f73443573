#pragma once

#include "base/core/models/delivery.h"
#include "base/core/models/delivery_status.h"
#include "base/core/models/truck_import.h"
#include "base/core/state/provider.h"
#include "base/core/trucks/truck_import_rules.h"
#include "base/core/trucks/truck_week.h"
#include "base/data/database/deliveries_dao.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

// A truck added by hand. The truck is in even when its price could not be stored: the price failure
// is reported on its own so that nobody adds the truck a second time.
struct AddedTruck {
    QString id;
    QString priceError;  // Arabic; empty when the price was stored or none was given
};

// Hears how many rows of a long write are in: `done` of `total`, on the notifier's thread.
using WriteCount = std::function<void(qsizetype done, qsizetype total)>;

// The shown week of trucks and every write the trucks screen makes. Each write returns once the week
// was reloaded; a reload that fails leaves the write done and the failure in the week's state.
class TruckWeekNotifier : public AsyncNotifier<TruckWeek> {
public:
    QCoro::Task<TruckWeek> build(Ref& ref);

    QCoro::Task<AddedTruck> addTruck(QString clientId, QDate day, std::optional<double> pricePerTon,
                                     std::optional<double> weightTons);
    // Without a weight the stored weight stays.
    QCoro::Task<void> setStatus(Delivery truck, QString statusId, std::optional<double> weightTons);
    // `truck` as it was before the change: its status and weight are written back.
    QCoro::Task<void> undoStatus(Delivery truck);
    QCoro::Task<void> remove(Delivery truck);
    // priceChange: none leaves the price; a holder of none clears it.
    QCoro::Task<void> saveDetails(Delivery truck, QString statusId, std::optional<double> weightTons,
                                  QString truckPlate, QString driverName, QString notes,
                                  std::optional<std::optional<double>> priceChange);
    QCoro::Task<QString> addClient(QString name);
    // Tops every cell of the week up to the trucks of the same day a week before, in one transaction; the
    // number added. `count` hears the trucks written so far.
    QCoro::Task<int> copyPreviousWeek(WriteCount count = {});

    // --- import ---
    QCoro::Task<ImportStatusNames> statusNames();
    // The kinds of rows the plant has no active status for (their rows would be left out).
    QCoro::Task<QList<ImportedKind>> missingStatusKinds(TruckImport import);
    QCoro::Task<QStringList> unknownClients(TruckImport import);
    // The rows dated before the days this device holds trucks of: none counted while the device holds
    // the older data too (or works without sync). The duplicate check cannot see trucks of those days.
    QCoro::Task<RowsBeforeWindow> rowsBeforeWindow(TruckImport import);
    // Refuses, before reading or writing anything, an import with rows before the device's window
    // (olderRowsText): they would leave the device after the upload and come back doubled when the
    // same file is imported again.
    // The new clients go in one write before the trucks, the trucks in one transaction after it, all or
    // none; `count` hears the trucks written so far.
    QCoro::Task<ImportOutcome> importTrucks(TruckImport import, bool addMissing, WriteCount count = {});
    static QString olderRowsText();

private:
    std::shared_ptr<DeliveriesDao> dao();
    // Rebuilds the week (and the table counts) after a write and waits for it; does nothing once the
    // week is gone. A failed rebuild stays in the week's state and is not the write's failure.
    QCoro::Task<void> reload(bool clientsChanged = false);
    // Whether the watch of the week's tables has a count due, which rebuilds the week.
    bool tablesWatchWillRebuild();
    // Resumes once the watch of the week's tables has counted again (or kWatchWait has passed).
    QCoro::Task<void> nextTablesRevision();
    static constexpr std::chrono::seconds kWatchWait{5};
    // Writes the trucks in one go, telling `count` how many are in as the database reports it.
    QCoro::Task<void> addAll(QList<NewDelivery> trucks, WriteCount count);
    static DeliveryStatus initialOf(const TruckWeek& week);

    static int nextSortOrder(const TruckWeek& week);
};

inline const auto truckWeekProvider = AsyncNotifierProvider<TruckWeekNotifier>("truckWeek");

}  // namespace tarvesk
