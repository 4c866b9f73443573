/*
 * Freezes one plan period into numbered lines and sums over them. The factory walks the slot's
 * trucks once, settling status, tons and price for each, and takes the progress figures from the
 * ledger. The later counts and sums read only the stored lines, so they no longer need the ledger,
 * the status book or the price table.
 */
#include "base/core/trucks/plan_statement.h"

#include <algorithm>

namespace tarvesk {

PlanStatement PlanStatement::of(const PlanLedger& ledger, const PlanSlot& slot, const StatusBook& book,
                                std::optional<double> planPrice, const QHash<QString, double>& truckPrices) {
    PlanStatement statement;
    statement.lines_.reserve(slot.truckCount());
    for (qsizetype i = 0; i < slot.truckCount(); ++i) {
        const Delivery& truck = slot.truckAt(i);
        // The lookup tests for presence, not value, so a truck's own price of 0 still overrides
        // the plan price. With neither, the line stays unpriced.
        const auto own = truckPrices.constFind(truck.id);
        statement.lines_.append(StatementLine{
            .truck = truck,
            .number = int(i + 1),
            .loaded = book.isFinal(truck.statusId),
            .tons = truck.weightTons.value_or(ledger.defaultTons()),
            .estimated = !truck.weightTons.has_value(),
            .price = own != truckPrices.cend() ? std::optional(*own) : planPrice,
        });
    }
    statement.progress_ = ledger.progressOf(slot, book);
    statement.planPrice_ = planPrice;
    statement.defaultTons_ = ledger.defaultTons();
    return statement;
}

QList<StatementLine> PlanStatement::loaded() const {
    QList<StatementLine> result;
    for (const StatementLine& line : lines_) {
        if (line.loaded) result.append(line);
    }
    return result;
}

int PlanStatement::pending() const {
    return int(std::count_if(lines_.cbegin(), lines_.cend(), [](const StatementLine& l) { return !l.loaded; }));
}

// Estimated weights count here, unlike in PlanProgress::add: loaded trucks of 12 tons and of
// unknown weight, with a default of 10, sum to 22 here but add 12 to done there.
double PlanStatement::loadedTons() const {
    double sum = 0;
    for (const StatementLine& line : lines_) {
        if (line.loaded) sum += line.tons;
    }
    return sum;
}

// 12 tons at 50 plus 10 tons without a price gives 600; unpriced() tells how many loaded lines the
// sum leaves out.
double PlanStatement::loadedValue() const {
    double sum = 0;
    for (const StatementLine& line : lines_) {
        if (line.loaded && line.price) sum += line.tons * *line.price;
    }
    return sum;
}

int PlanStatement::unpriced() const {
    return int(
        std::count_if(lines_.cbegin(), lines_.cend(), [](const StatementLine& l) { return l.loaded && !l.price; }));
}

int PlanStatement::estimated() const {
    return int(
        std::count_if(lines_.cbegin(), lines_.cend(), [](const StatementLine& l) { return l.loaded && l.estimated; }));
}

}  // namespace tarvesk
