/*
 * Computes the dashboard's receipt figures: spending rows and a photo count from the database, and
 * sums per currency from such rows. receiptStatsOf turns the chosen range into days and queries
 * the DAO; spendingByCurrency works on rows already loaded.
 */
#include "receipts/providers/receipt_stats_provider.h"

#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/database/table_revision_provider.h"
#include "receipts/providers/receipt_providers.h"

#include <algorithm>
#include <cmath>

namespace tarvesk {

// Rows of 10.10 USD, 5 EUR and 0.20 USD become 1030 and 500 hundredths, hence USD 10.3, then EUR
// 5.
QList<std::pair<QString, double>> spendingByCurrency(const QList<CategorySpending>& rows) {
    QList<std::pair<QString, qint64>> cents;
    for (const CategorySpending& row : rows) {
        const qint64 amount = std::llround(row.total * 100);
        const auto found =
            std::find_if(cents.begin(), cents.end(), [&](const auto& entry) { return entry.first == row.currency; });
        if (found == cents.end()) {
            cents.append({row.currency, amount});
        } else {
            found->second += amount;
        }
    }
    QList<std::pair<QString, double>> sums;
    for (const auto& [currency, sum] : cents) sums.append({currency, double(sum) / 100.0});
    return sums;
}

namespace detail {

QCoro::Task<ReceiptStats> receiptStatsOf(Ref& ref, const StatsRange& range) {
    ref.watch(tableRevisionProvider(QStringLiteral("expenses_receipts,receipt_images")));
    // range is a reference, so it is used before the first co_await, after which its referent
    // might be gone.
    const DayRange span = ref.watch(statsSpanProvider(range));
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    ReceiptStats stats;
    stats.rows = co_await dao->spendingByCategory(span.first, span.last);
    stats.photos = co_await dao->countImages();
    co_return stats;
}

}  // namespace detail

}  // namespace tarvesk
