#pragma once

#include "server/row_store.h"

#include <optional>

namespace tarvesk::server {

// `delivery_events`: one row when a delivery is inserted and one on every status write, the same status
// set again by another device included. Events read in the order they were recorded: an event is never
// timed before the delivery's previous one, even when its device changed the status earlier offline.
class DeliveryEventLog {
public:
    DeliveryEventLog(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // After a delivery row was written by `userId`; `before` is the row as it was, nothing for an insert.
    void record(const QString& deliveryId, const std::optional<RowValues>& before, const RowValues& after,
                const QString& userId);

private:
    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
