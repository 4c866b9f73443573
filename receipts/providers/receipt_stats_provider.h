#pragma once

#include "base/core/dashboard/stats_range.h"
#include "base/core/state/provider.h"
#include "receipts/data/receipts_dao.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <utility>

namespace tarvesk {

// What the dashboard's receipts card shows for a range.
struct ReceiptStats {
    int photos = 0;                  // live receipt photos already in storage
    QList<CategorySpending> rows;    // per currency and category, largest total first

    bool operator==(const ReceiptStats&) const = default;
};

// The sum of each currency's rows, each total taken in whole hundredths, in the order the currencies
// first occur in the rows.
QList<std::pair<QString, double>> spendingByCurrency(const QList<CategorySpending>& rows);

namespace detail {
QCoro::Task<ReceiptStats> receiptStatsOf(Ref& ref, const StatsRange& range);
}  // namespace detail

// Computed again on every change of the receipts or their photos.
inline const auto receiptStatsProvider =
    FutureProvider<ReceiptStats>::family<StatsRange>("receiptStats", &detail::receiptStatsOf);

}  // namespace tarvesk
