#pragma once

#include "base/core/models/reference_enums.h"
#include "base/core/models/row_values.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// A client's delivery plan (table client_plans): a target of trucks or tons per period.
struct ClientPlan {
    std::optional<QString> id;  // none until the plan is saved
    QString clientId;
    PlanUnit unit = PlanUnit::trucks;
    double target = 0;
    PlanPeriod periodType = PlanPeriod::monthly;
    QDate startDate;
    std::optional<QDate> endDate;
    bool autoRenew = false;

    // Fails with RecordFormatError when client_id or start_date is missing, a text column holds
    // another type, or a date text does not parse.
    static ClientPlan fromMap(const QVariantMap& row);

    // client_id, unit, target, period_type, start_date, end_date (null when open), auto_renew (1/0);
    // the id is never written.
    ColumnValues toMap() const;

    bool operator==(const ClientPlan&) const = default;
};

}  // namespace tarvesk
