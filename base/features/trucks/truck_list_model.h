#pragma once

#include "base/core/models/delivery.h"
#include "base/features/widgets/keyed_list_model.h"

#include <QString>

namespace tarvesk {

// Trucks kept by truck id, for the lists of trucks; a row's text is its plate, driver and notes.
class TruckListModel : public KeyedListModel<Delivery> {
public:
    explicit TruckListModel(QObject* parent = nullptr);

    // "plate · driver · notes", of the parts the truck has.
    static QString lineOf(const Delivery& truck);
};

}  // namespace tarvesk
