/*
 * Keys a list model of trucks by truck id and builds each row's text by joining the plate, driver
 * and notes that are not empty.
 */
#include "base/features/trucks/truck_list_model.h"

#include <QStringList>

namespace tarvesk {

TruckListModel::TruckListModel(QObject* parent)
    : KeyedListModel([](const Delivery& truck) { return truck.id; }, &TruckListModel::lineOf, parent) {}

QString TruckListModel::lineOf(const Delivery& truck) {
    QStringList parts;
    for (const QString& part : {truck.truckPlate, truck.driverName, truck.notes}) {
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace tarvesk
