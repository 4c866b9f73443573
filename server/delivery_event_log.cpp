#include "server/delivery_event_log.h"

#include <QDateTime>
#include <QUuid>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

void DeliveryEventLog::record(const QString& deliveryId, const std::optional<RowValues>& before, const RowValues& after,
                              const QString& userId) {
    const QVariant to = after.value(u"status_id"_s);
    QVariant from;
    if (before) {
        from = before->value(u"status_id"_s);
        if (from.isNull() == to.isNull() && from.toString() == to.toString()) return;
    }
    QVariant changedAt = after.value(u"status_changed_at"_s);
    if (changedAt.isNull()) changedAt = qlonglong(QDateTime::currentMSecsSinceEpoch());
    rows_.put(*schema_.table(u"delivery_events"_s), QUuid::createUuid().toString(QUuid::WithoutBraces),
              {{u"delivery_id"_s, deliveryId},
               {u"from_status_id"_s, from},
               {u"to_status_id"_s, to},
               {u"changed_by"_s, userId},
               {u"changed_at"_s, changedAt}});
}

}  // namespace tarvesk::server
