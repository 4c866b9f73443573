#pragma once

#include "base/core/models/expense_receipt.h"

#include <QList>
#include <QString>

namespace tarvesk {

// The sender and the recipient joined by " ← "; the non-empty one alone; empty when both are.
QString partiesLabel(const ExpenseReceipt& receipt);

// The current widths of the receipts table's columns. Never stored: a table shown again starts afresh.
class ColumnWidths {
public:
    static constexpr int kMin = 64;
    static constexpr int kMax = 900;
    // The cell's inner space on both sides, and a little air, added to a fitted text.
    static constexpr int kFitExtra = 24 + 8;

    explicit ColumnWidths(QList<int> initial);

    int width(qsizetype column) const { return widths_.at(column); }
    const QList<int>& widths() const { return widths_; }
    // Sum of the widths plus the table's frame.
    int tableWidth() const;

    // dx is the pointer's move in screen terms; right to left flips it, so that moving towards the
    // column's end edge widens it either way. Returns the new width.
    int drag(qsizetype column, int dx, Qt::LayoutDirection direction);
    // The widest of the measured texts (the header label among them) plus the inner space.
    int fit(qsizetype column, const QList<int>& measuredTexts);

private:
    static int clamp(int width);
    QList<int> widths_;
};

}  // namespace tarvesk
