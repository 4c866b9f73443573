/*
 * Converts a plan between its database row and its typed form. Reading demands a client id and a
 * start date, while the plan's own id may be missing.
 */
#include "base/core/models/client_plan.h"

namespace tarvesk {

ClientPlan ClientPlan::fromMap(const QVariantMap& row) {
    const QVariant end = row.value(QStringLiteral("end_date"));
    std::optional<QDate> endDate;
    // A null column or an empty text means a plan without an end date.
    if (end.typeId() == QMetaType::QString && !end.toString().isEmpty()) {
        endDate = rows::fromIsoDate(end.toString());
    }
    return ClientPlan{
        .id = rows::optionalText(row, "id"),
        .clientId = rows::requiredText(row, "client_id"),
        .unit = planUnitFromDb(rows::textOr(row, "unit", {})),
        .target = rows::real(row, "target"),
        .periodType = planPeriodFromDb(rows::textOr(row, "period_type", {})),
        .startDate = rows::fromIsoDate(rows::requiredText(row, "start_date")),
        .endDate = endDate,
        .autoRenew = rows::flag(row, "auto_renew"),
    };
}

// The plan's id is not among the columns, so a caller that needs it must take it from the struct.
// A missing end date is written as an explicit null, which fromMap reads back as none.
ColumnValues ClientPlan::toMap() const {
    return {
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("unit"), toDb(unit)},
        {QStringLiteral("target"), target},
        {QStringLiteral("period_type"), toDb(periodType)},
        {QStringLiteral("start_date"), rows::toIsoDate(startDate)},
        {QStringLiteral("end_date"), endDate ? QVariant(rows::toIsoDate(*endDate)) : QVariant()},
        {QStringLiteral("auto_renew"), autoRenew ? 1 : 0},
    };
}

}  // namespace tarvesk
