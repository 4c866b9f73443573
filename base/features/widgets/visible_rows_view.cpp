#include "base/features/widgets/visible_rows_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>

namespace tarvesk {

// Sizes the rows; paints nothing, as each row in view is covered by its widget.
class VisibleRowsView::Delegate : public QStyledItemDelegate {
public:
    Delegate(RowHeight height, QListView* view)
        : QStyledItemDelegate(view),
          height_(std::move(height)),
          view_(view) {}

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = view_->viewport()->width();
        return {width, height_(index.row(), width)};
    }

private:
    RowHeight height_;
    QListView* view_;
};

VisibleRowsView::VisibleRowsView(Make make, Update update, RowHeight height, QWidget* parent)
    : QListView(parent),
      make_(std::move(make)),
      update_(std::move(update)) {
    setItemDelegate(new Delegate(std::move(height), this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    moreRows_.setSingleShot(true);
    moreRows_.setInterval(0);
    connect(&moreRows_, &QTimer::timeout, this, &VisibleRowsView::fill);
}

void VisibleRowsView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { keptScroll_ = verticalScrollBar()->value(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (!filling_) {
            for (int row = from.row(); row <= to.row(); ++row) showAgain(from.siblingAtRow(row));
        }
        heightsChanged();
    });
}

QWidget* VisibleRowsView::rowWidget(int row) const {
    return model() ? indexWidget(model()->index(row, 0)) : nullptr;
}

QList<QWidget*> VisibleRowsView::madeWidgets() const {
    QList<QWidget*> widgets;
    for (const QPersistentModelIndex& index : made_) {
        if (QWidget* widget = index.isValid() ? indexWidget(index) : nullptr) widgets << widget;
    }
    return widgets;
}

void VisibleRowsView::updateMadeRows() {
    for (const QPersistentModelIndex& index : std::as_const(made_)) {
        if (index.isValid()) showAgain(index);
    }
    heightsChanged();
}

void VisibleRowsView::showAgain(const QModelIndex& index) {
    QWidget* widget = indexWidget(index);
    if (widget && !update_(widget, index.row())) {
        widget->hide();
        setIndexWidget(index, make_(index.row()));
    }
}

void VisibleRowsView::doItemsLayout() {
    QListView::doItemsLayout();
    if (keptScroll_) {
        const int value = *keptScroll_;
        keptScroll_.reset();
        updateGeometries();
        verticalScrollBar()->setValue(value);
    }
    fill();
}

void VisibleRowsView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    fill();
}

void VisibleRowsView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fill();
}

void VisibleRowsView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    fill();
}

void VisibleRowsView::fill() {
    if (filling_ || !model() || !isVisible()) return;
    filling_ = true;
    QElapsedTimer took;
    took.start();
    executeDelayedItemsLayout();
    const int count = model()->rowCount();
    int first = 0;
    int last = -1;
    int top = 0;
    int bottom = -1;
    if (count > 0) {
        const QModelIndex topIndex = indexAt(QPoint(1, 0));
        const QModelIndex bottomIndex = indexAt(QPoint(1, viewport()->height() - 1));
        top = topIndex.isValid() ? topIndex.row() : 0;
        bottom = bottomIndex.isValid() ? bottomIndex.row() : count - 1;
        first = std::max(0, top - kSpareRows);
        last = std::min(count - 1, bottom + kSpareRows);
    }
    QList<QPersistentModelIndex> kept;
    for (const QPersistentModelIndex& index : std::as_const(made_)) {
        if (!index.isValid()) continue;  // its row went; the view let go of its widget
        if (index.row() >= first && index.row() <= last) {
            kept << index;
            continue;
        }
        // Hidden at once and deleted later by the view: it may be running a click. A row that holds the
        // focus hands it to the list first: hidden, it would pass it to the next row in the focus chain,
        // and the list would scroll back to that row.
        if (QWidget* widget = indexWidget(index)) {
            if (widget->isAncestorOf(QApplication::focusWidget()) || widget->hasFocus()) setFocus(Qt::OtherFocusReason);
            widget->hide();
        }
        setIndexWidget(index, nullptr);
    }
    // The rows in view now, lest the list show gaps; the spare ones, nearest first, while the turn's time
    // lasts, and the rest on the next turn (not in a second fill of this one).
    auto make = [&](int row) {
        const QModelIndex index = model()->index(row, 0);
        if (indexWidget(index)) return;
        setIndexWidget(index, make_(row));
        kept << QPersistentModelIndex(index);
    };
    for (int row = top; row <= bottom; ++row) make(row);
    QList<int> spare;
    for (int row = bottom + 1; row <= last; ++row) spare << row;
    for (int row = top - 1; row >= first; --row) spare << row;
    const bool turnSpent = moreRows_.isActive();
    for (const int row : std::as_const(spare)) {
        if (turnSpent || took.elapsed() >= kTurnBudget.count()) {
            moreRows_.start();
            break;
        }
        make(row);
    }
    made_ = kept;
    filling_ = false;
}

}  // namespace tarvesk
