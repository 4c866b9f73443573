#pragma once

#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

class QWidget;

namespace tarvesk {

struct PlanDialogInput {
    Client client;
    std::optional<ClientPlan> plan;  // none for a new plan
    double tonsPerTruck = 8.5;
    bool canSeePrices = false;
    std::optional<double> price;  // per ton; none when unset or hidden
    QDate today = QDate::currentDate();
};

struct PlanDialogResult {
    ClientPlan plan;
    std::optional<double> price;  // none when empty or hidden
};

namespace PlanNumbers {
// A typed number of the plan dialog: "," separates thousands, "٫" is the decimal mark, Arabic-Indic
// digits count; none when unreadable.
std::optional<double> read(const QString& text);
// Rounded to two decimals; a whole number without decimals.
QString plain(double value);
}  // namespace PlanNumbers

// The plan of one client: unit (the other unit's figure follows what is typed), the price per ton for
// those who see prices, the period type and its dates. Yields the plan to store, or none when cancelled.
QCoro::Task<std::optional<PlanDialogResult>> askPlan(QWidget* context, PlanDialogInput input);

}  // namespace tarvesk
