#pragma once

#include "base/core/models/delivery.h"
#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvesk {

// Reads the live trucks of a range of days in truck order (day, created_at, id), as the deliveries view
// gives them. A range is re-read on every change of one truck, so on the synced side it keeps what its
// last read found: the stored JSON of each row is compared with the one it read before, and only the rows
// whose JSON differs go through the view again. Used from one thread, the UI's.
class TruckRangeReader {
public:
    QCoro::Task<QList<Delivery>> read(AppDatabase db, QDate from, QDate to);

    // A truck as the last read left it: its stored JSON and what the view made of it.
    struct Known {
        QByteArray stored;              // null when it was no text: read through the view every time
        std::optional<Delivery> truck;  // none when the row is not live
        QString day;                    // the view's scheduled_date and created_at, for the order
        std::optional<qint64> createdAt;
    };
    using KnownTrucks = QHash<QString, Known>;

private:
    std::shared_ptr<const KnownTrucks> known_ = std::make_shared<KnownTrucks>();
};

}  // namespace tarvesk
