#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/state/provider_scope.h"
#include "base/features/widgets/app_icons.h"
#include "receipts/features/receipts/receipt_columns.h"
#include "receipts/features/receipts/receipt_list_model.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QSet>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tarvesk {

class ColumnResizeHandle;
class ProviderContainer;
class ReceiptCard;
class ReceiptsFooter;

// What the receipts views can do with a receipt; the screen supplies them.
struct ReceiptActions {
    std::function<void(const ExpenseReceipt&)> edit;
    std::function<void(const ExpenseReceipt&)> remove;
};

// How a receipt's source is shown in the table and the cards.
struct ReceiptSourceLook {
    AppIcon icon;
    QString label;
};

ReceiptSourceLook sourceLook(ReceiptSource source);

// Opens a receipt's photo, or its PDF when only this device keeps one; disabled, saying why, otherwise.
class ReceiptViewButton : public QToolButton {
    Q_OBJECT

public:
    ReceiptViewButton(ProviderContainer& container, ExpenseReceipt receipt, QWidget* parent = nullptr);

private:
    void refresh();
    void open();

    ProviderScope scope_;
    ExpenseReceipt receipt_;
    QSet<QString> kept_;
};

// The listed receipts in columns whose widths the user drags (or fits with a double click on the
// handle), the first column at the start side; the footer with the count and totals under it. Only the
// rows in view are made; a new list keeps the rows of receipts that stayed unchanged.
class ReceiptsTable : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 48;
    static constexpr int kRowHeight = 52;

    ReceiptsTable(ProviderContainer& container, ReceiptActions actions, QWidget* parent = nullptr);
    ~ReceiptsTable() override;

    void setReceipts(const QList<ExpenseReceipt>& receipts);

    int columnWidth(int column) const { return widths_.width(column); }
    int columnCount() const;
    // Null for a column that cannot be resized.
    ColumnResizeHandle* resizeHandle(int column) const;
    VisibleRowsView* rows() const { return rows_; }

private:
    struct Column;
    class Row;

    void buildHeader();
    Row* rowOf(int row);
    void applyWidth(int column);
    void fit(int column);
    QWidget* cellOf(int column, const ExpenseReceipt& receipt, QWidget* parent);
    // The row's view, edit and delete buttons, in the last column's room.
    QHBoxLayout* actionsOf(const ExpenseReceipt& receipt, QWidget* row);

    ProviderScope scope_;
    ReceiptActions actions_;
    QList<Column> columns_;
    ColumnWidths widths_;
    bool shown_ = false;
    ReceiptListModel* model_;
    QList<QWidget*> headerCells_;
    QList<ColumnResizeHandle*> handles_;
    QWidget* table_;
    QWidget* header_;
    VisibleRowsView* rows_;
    ReceiptsFooter* footer_;
};

// The listed receipts as cards, for narrow windows; a tap on a card edits its receipt. Only the cards in
// view are made; a card is updated in place for a new list, so an unchanged photo is not read again.
class ReceiptCards : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpaceAfter = 88;

    ReceiptCards(ProviderContainer& container, ReceiptActions actions, QWidget* parent = nullptr);
    ~ReceiptCards() override;

    void setReceipts(const QList<ExpenseReceipt>& receipts);
    VisibleRowsView* rows() const { return rows_; }

private:
    class Slot;

    QWidget* slotOf(int row);
    bool show(QWidget* slot, int row);
    QMargins marginsOf(int row) const;
    int heightOf(int row, int width);
    // The card's height at that card width for the shape of the row's receipt.
    int shapeHeightOf(int row, int cardWidth);
    bool pdfKept(const ExpenseReceipt& receipt) const;
    void measureMadeCards();

    ProviderScope scope_;
    ReceiptActions actions_;
    bool shown_ = false;
    QSet<QString> kept_;
    ReceiptListModel* model_;
    VisibleRowsView* rows_;
    // A card never shown, that measures a card's height for its shape (which lines it shows).
    ReceiptCard* ruler_;
    QHash<quint64, int> heights_;
    // For the records shown, at the last card width and the one before: a card width and by row the
    // height of its shape (-1 not yet known).
    std::array<std::pair<int, QList<int>>, 2> shapeHeights_;
    // The heights the cards made measured themselves, by receipt id: the card width and the height.
    QHash<QString, std::pair<int, int>> ownHeights_;
    bool measuring_ = false;
};

}  // namespace tarvesk
