#include "base/features/widgets/visible_rows_view.h"

#include <QApplication>
#include <QResizeEvent>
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
    // The list lays its rows out again only for a change of height: a new width (a scroll bar come or
    // gone) sizes the rows anew too.
    if (event->size().width() != event->oldSize().width()) heightsChanged();
    fill();
}

void VisibleRowsView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    fill();
}

void VisibleRowsView::fill() {
    if (filling_ || !model() || !isVisible()) return;
    filling_ = true;
    executeDelayedItemsLayout();
    const int count = model()->rowCount();
    int first = 0;
    int last = -1;
    if (count > 0) {
        const QModelIndex top = indexAt(QPoint(1, 0));
        const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
        first = std::max(0, (top.isValid() ? top.row() : 0) - kSpareRows);
        last = std::min(count - 1, (bottom.isValid() ? bottom.row() : count - 1) + kSpareRows);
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
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0);
        QWidget* widget = indexWidget(index);
        if (widget) continue;
        setIndexWidget(index, make_(row));
        kept << QPersistentModelIndex(index);
    }
    made_ = kept;
    filling_ = false;
}

}  // namespace tarvesk
