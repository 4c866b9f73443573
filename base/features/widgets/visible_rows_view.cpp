#include "base/features/widgets/visible_rows_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace tarvesk {

// Sizes the rows; paints nothing, as each row in view is covered by its widget.
class VisibleRowsView::Delegate : public QStyledItemDelegate {
public:
    Delegate(RowHeight height, VisibleRowsView* view)
        : QStyledItemDelegate(view),
          height_(std::move(height)),
          view_(view) {}

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = view_->viewport()->width();
        return {width, height_(index.row(), width) + view_->gapAfter(index.row())};
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        // A row spans the viewport: the list's layout can keep a wider row after the viewport narrowed.
        const int width = view_->viewport()->width();
        const int gap = view_->gapAfter(index.row());
        if (editor->width() != width || gap) editor->setGeometry(0, editor->y(), width, editor->height() - gap);
    }

private:
    RowHeight height_;
    VisibleRowsView* view_;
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
    // A notch of the wheel scrolls as far as on the other pages, not a whole row or card (the list's own
    // step is its first row's height); set once, the list keeps it.
    verticalScrollBar()->setSingleStep(kScrollStep);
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

void VisibleRowsView::keepingTopRow(const std::function<QString(int row)>& keyOf,
                                    const std::function<void()>& change) {
    const QModelIndex top = model() && model()->rowCount() > 0 ? indexAt(QPoint(1, 0)) : QModelIndex();
    const QString key = top.isValid() ? keyOf(top.row()) : QString();
    const int offset = top.isValid() ? visualRect(top).top() : 0;
    change();
    if (key.isEmpty() || !model()) return;
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (keyOf(row) != key) continue;
        executeDelayedItemsLayout();
        const int moved = visualRect(model()->index(row, 0)).top() - offset;
        if (moved != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
        return;
    }
}

void VisibleRowsView::setRowGap(int gap) {
    gap_ = gap;
    heightsChanged();
}

int VisibleRowsView::gapAfter(int row) const {
    return model() && row < model()->rowCount() - 1 ? gap_ : 0;
}

void VisibleRowsView::scrollWithPage(QAbstractScrollArea* page) {
    page_ = page;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(page->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    // The list moves in the page's view when it or a widget it sits in moves, and the view can grow.
    for (QWidget* up = this; up && up != page->viewport(); up = up->parentWidget()) up->installEventFilter(this);
    page->viewport()->installEventFilter(this);
}

bool VisibleRowsView::eventFilter(QObject* watched, QEvent* event) {
    const bool moves = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (page_ && moves && widget && (widget == this || widget->isAncestorOf(this))) fill();
    return QListView::eventFilter(watched, event);
}

std::pair<int, int> VisibleRowsView::shownBand() const {
    const int height = viewport()->height();
    if (!page_) return {0, height - 1};
    const QWidget* pageView = page_->viewport();
    const int top = viewport()->mapFrom(pageView, QPoint(0, 0)).y();
    const int bottom = top + pageView->height() - 1;
    return {std::clamp(top, 0, std::max(0, height - 1)), std::clamp(bottom, 0, std::max(0, height - 1))};
}

void VisibleRowsView::doItemsLayout() {
    QListView::doItemsLayout();
    // In a page the list is as high as its rows; the page scrolls them.
    if (page_) setFixedHeight(model() && model()->rowCount() > 0 ? contentsSize().height() + 2 * frameWidth() : 0);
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
    QElapsedTimer took;
    took.start();
    executeDelayedItemsLayout();
    const int count = model()->rowCount();
    int first = 0;
    int last = -1;
    int top = 0;
    int bottom = -1;
    if (count > 0) {
        const auto [shownTop, shownBottom] = shownBand();
        const QModelIndex topIndex = indexAt(QPoint(1, shownTop));
        const QModelIndex bottomIndex = indexAt(QPoint(1, shownBottom));
        top = topIndex.isValid() ? topIndex.row() : 0;
        bottom = bottomIndex.isValid() ? bottomIndex.row() : count - 1;
        first = std::max(0, top - spareRows_);
        last = std::min(count - 1, bottom + spareRows_);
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
        if (rowsPerTurn_ > 0) {
            if (madeInTurn_ >= rowsPerTurn_) {
                moreRows_.start();
                return;
            }
            // The count starts again on the next turn.
            if (madeInTurn_++ == 0) QTimer::singleShot(0, this, [this] { madeInTurn_ = 0; });
        }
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
