/*
 * Checks the label that joins a receipt's sender and recipient, and the rules for the table's
 * column widths. Dragging and fitting each return the new width of one column, held between
 * ColumnWidths::kMin and kMax, while the other column stays as it was.
 */
#include "receipts/features/receipts/receipt_columns.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(ReceiptColumns, PartiesLabel) {
    const struct {
        QString sender;
        QString recipient;
        QString expected;
    } cases[] = {
        {QStringLiteral(u"أ"), QString(), QStringLiteral(u"أ")},
        {QString(), QStringLiteral(u"ب"), QStringLiteral(u"ب")},
        {QStringLiteral(u"أ"), QStringLiteral(u"ب"), QStringLiteral(u"أ ← ب")},
        {QString(), QString(), QString()},
    };
    // The arrow appears when both names are given; with one name missing, the other stands alone.
    for (const auto& c : cases) {
        ExpenseReceipt receipt;
        receipt.sender = c.sender;
        receipt.recipient = c.recipient;
        EXPECT_EQ(partiesLabel(receipt), c.expected) << c.sender.toStdString() << "|" << c.recipient.toStdString();
    }
}

TEST(ReceiptColumns, DraggingWidensTowardsTheEndEdgeAndStaysInBounds) {
    const struct {
        int dx;
        Qt::LayoutDirection direction;
        int expected;
    } cases[] = {
        {-40, Qt::RightToLeft, 190},   // leftwards is towards the end edge in right to left
        {-40, Qt::LeftToRight, 110},
        {40, Qt::RightToLeft, 110},
        {-5000, Qt::RightToLeft, ColumnWidths::kMax},
        {5000, Qt::RightToLeft, ColumnWidths::kMin},
    };
    for (const auto& c : cases) {
        // Fresh widths for each case, so column 1 starts at 150 every time: 40 to the left makes
        // it 190 in right to left and 110 in left to right.
        ColumnWidths widths({130, 150});
        EXPECT_EQ(widths.drag(1, c.dx, c.direction), c.expected) << c.dx;
        EXPECT_EQ(widths.width(0), 130);
        // The table is 2 wider than its columns together: 130 + 190 + 2 = 322 in the first case.
        EXPECT_EQ(widths.tableWidth(), 130 + c.expected + 2);
    }
}

TEST(ReceiptColumns, FittingTakesTheWidestTextPlusTheInnerSpace) {
    ColumnWidths widths({130, 150});
    // The widest text is 90, so the column becomes 122; widths of 3 and 5 would give 37, which is
    // raised to kMin.
    EXPECT_EQ(widths.fit(0, {20, 90, 40}), 90 + 32);
    EXPECT_EQ(widths.fit(0, {3, 5}), ColumnWidths::kMin);
    EXPECT_EQ(widths.fit(0, {2000}), ColumnWidths::kMax);
    // A column without fit texts keeps its width.
    EXPECT_EQ(widths.fit(1, {}), 150);
}

}  // namespace
}  // namespace tarvesk
