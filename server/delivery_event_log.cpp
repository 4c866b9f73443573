/*
 * Compares a delivery's status and change time before and after a write, and adds a row to
 * delivery_events if either differs. The new event's time is checked against the latest one stored
 * for that delivery, so record() has to be called in the order of the writes.
 */
#include "server/delivery_event_log.h"

#include "server/sql_database.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

void DeliveryEventLog::record(const QString& deliveryId, const std::optional<RowValues>& before, const RowValues& after,
                              const QString& userId) {
    const QVariant to = after.value(u"status_id"_s);
    QVariant from;
    if (before) {
        from = before->value(u"status_id"_s);
        // An edit that touches neither field, such as new notes, adds no event.
        if (RowStore::sameValue(from, to) &&
            RowStore::sameValue(before->value(u"status_changed_at"_s), after.value(u"status_changed_at"_s)))
            return;
    }
    const QVariant stamped = after.value(u"status_changed_at"_s);
    qlonglong changedAt = stamped.isNull() ? QDateTime::currentMSecsSinceEpoch() : stamped.toLongLong();
    const QVariant previous =
        rows_.db()
            .queryOne(u"SELECT max(changed_at) FROM delivery_events WHERE delivery_id = ?"_s, {deliveryId})
            .value_or(SqlRow{})
            .value(0);
    // With a last event at 1000, a change stamped 900 or 1000 is recorded at 1001.
    if (!previous.isNull()) changedAt = std::max(changedAt, previous.toLongLong() + 1);
    rows_.put(*schema_.table(u"delivery_events"_s), QUuid::createUuid().toString(QUuid::WithoutBraces),
              {{u"delivery_id"_s, deliveryId},
               {u"from_status_id"_s, from},
               {u"to_status_id"_s, to},
               {u"changed_by"_s, userId},
               {u"changed_at"_s, changedAt}});
}

}  // namespace tarvesk::server
