/*
 * Joins a receipt's two parties into one label and keeps the table's column widths, where drags
 * and fits both end in the same clamp.
 */
#include "receipts/features/receipts/receipt_columns.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tarvesk {

QString partiesLabel(const ExpenseReceipt& receipt) {
    if (!receipt.sender.isEmpty() && !receipt.recipient.isEmpty())
        return receipt.sender + QStringLiteral(u" ← ") + receipt.recipient;
    return receipt.sender.isEmpty() ? receipt.recipient : receipt.sender;
}

ColumnWidths::ColumnWidths(QList<int> initial) : widths_(std::move(initial)) {}

int ColumnWidths::tableWidth() const { return std::accumulate(widths_.begin(), widths_.end(), 0) + 2; }

int ColumnWidths::clamp(int width) { return std::clamp(width, kMin, kMax); }

int ColumnWidths::drag(qsizetype column, int dx, Qt::LayoutDirection direction) {
    // From a width of 100, a dx of 30 gives 130 left to right and 70 right to left.
    const int step = direction == Qt::RightToLeft ? -dx : dx;
    widths_[column] = clamp(widths_[column] + step);
    return widths_[column];
}

int ColumnWidths::fit(qsizetype column, const QList<int>& measuredTexts) {
    // An empty list has no maximum to dereference. Measured texts of 50 and 120 give 152.
    if (measuredTexts.isEmpty()) return widths_[column];
    widths_[column] = clamp(*std::max_element(measuredTexts.begin(), measuredTexts.end()) + kFitExtra);
    return widths_[column];
}

}  // namespace tarvesk
