#pragma once

#include <QList>
#include <QListView>
#include <QPointer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvesk {

// A list whose rows are widgets made only for the rows in view (and a few either side): scrolling makes
// the rows that come into view and lets go of those far out of it, so a long list costs what is on
// screen. The model's row signals move the made rows with their records; a reset keeps the scroll
// position. The rows in view are made at once; the spare ones only while one turn of the event loop has
// run less than a bound, the rest on the next turns, so that the spares of heavy rows do not hold it.
class VisibleRowsView : public QListView {
    Q_OBJECT

public:
    // Makes the widget of a row.
    using Make = std::function<QWidget*(int row)>;
    // Shows the row's record in a widget made for that row before; false when it must be made again.
    using Update = std::function<bool(QWidget* widget, int row)>;
    // The height of a row (its widget and the room around it) at the viewport's width.
    using RowHeight = std::function<int(int row, int width)>;

    // Rows made beyond each edge of the view.
    static constexpr int kSpareRows = 4;
    // How far one step of the scroll bar (a notch of the wheel is three) moves the rows.
    static constexpr int kScrollStep = 20;
    // Spare rows are made in one turn while it has run less than this.
    static constexpr std::chrono::milliseconds kTurnBudget{12};

    VisibleRowsView(Make make, Update update, RowHeight height, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

    // The widgets made, by row; null for a row not made.
    QWidget* rowWidget(int row) const;
    // The widgets of the rows made, in no order.
    QList<QWidget*> madeWidgets() const;
    // Every made row shows its record again (what the update reads beside the record changed).
    void updateMadeRows();
    // Runs change, which gives the model its next rows, with the row at the top of the view kept where it
    // is though rows come or go above it. keyOf tells a row's key, before the change and after it.
    void keepingTopRow(const std::function<QString(int row)>& keyOf, const std::function<void()>& change);
    // Row heights changed (the width or what they depend on).
    void heightsChanged() { scheduleDelayedItemsLayout(); }
    // Room after every row but the last, which the row's widget leaves empty.
    void setRowGap(int gap);
    // Rows made beyond each edge of the view (kSpareRows unless told).
    void setSpareRows(int rows) { spareRows_ = rows; }
    // At most this many rows made in one turn of the event loop, those in view too (no bound unless told):
    // a tall view of heavy rows fills over a few short turns.
    void setRowsPerTurn(int rows) { rowsPerTurn_ = rows; }
    // For a list that sits in a scrolling page: it takes the height of all its rows, the page does the
    // scrolling, and the rows made are those in the page's view. Called once the list is in its place
    // in the page (it follows the moves of the widgets between).
    void scrollWithPage(QAbstractScrollArea* page);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Delegate;

    int gapAfter(int row) const;

    void fill();
    // The band of the viewport (its y range) that can be seen: all of it, or what the page shows of it.
    std::pair<int, int> shownBand() const;
    // A made row shows its record again, or is made again when its widget can't.
    void showAgain(const QModelIndex& index);

    Make make_;
    Update update_;
    QList<QPersistentModelIndex> made_;
    std::optional<int> keptScroll_;
    QPointer<QAbstractScrollArea> page_;
    int spareRows_ = kSpareRows;
    int rowsPerTurn_ = 0;
    int madeInTurn_ = 0;
    int gap_ = 0;
    bool filling_ = false;
    // Makes the rows left over from a turn whose time ran out.
    QTimer moreRows_;
};

}  // namespace tarvesk
