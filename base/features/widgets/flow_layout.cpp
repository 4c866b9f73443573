/*
 * Lays items out in rows with one routine, arrange, used for both measuring and placing, so the
 * height answered for a width agrees with the rows placed at that width. heightForWidth runs it
 * without touching the items; setGeometry runs it and moves them. Adding or taking an item
 * invalidates the layout, so sizes are worked out anew. Empty items, such as hidden widgets, take
 * no room and no spacing.
 */
#include "base/features/widgets/flow_layout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace tarvesk {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent),
      horizontal_(horizontalSpacing),
      vertical_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;  // the layout owns its items (not their widgets)
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // Null for an index out of range is what ends the destructor's loop once the list is empty.
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything is the widest it wants to be.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between shown items: widths 50, 60 and 40 with spacing 8 give 50 + 68
        // + 48 = 166.
        width += hint.width() + (shown++ > 0 ? horizontal_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rightToLeft = parentWidget() != nullptr ? parentWidget()->layoutDirection() == Qt::RightToLeft
                                                       : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    int x = 0;  // from the start side
    int y = area.top();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // The hint is cut to the row's width, but the minimum is applied last and wins, so an item
        // with a wider minimum sticks out of the area.
        QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX)).expandedTo(item->minimumSize());
        if (item->hasHeightForWidth()) {
            size.setHeight(std::max(item->heightForWidth(size.width()), item->minimumSize().height()));
        }
        // Without x > 0, an item too wide for the area would leave an empty row above it. In a
        // width of 100 with spacing 8, items of 50 and 45 wrap, as 58 + 45 = 103.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y += rowHeight + vertical_;
            rowHeight = 0;
        }
        if (apply) {
            // QRect::right() is left + width - 1, so the + 1 gives the true right edge.
            const int left = rightToLeft ? area.right() + 1 - x - size.width() : area.left() + x;
            item->setGeometry(QRect(QPoint(left, y), size));
        }
        x += size.width() + horizontal_;
        rowHeight = std::max(rowHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    return y + rowHeight - area.top() + margins.top() + margins.bottom();
}

}  // namespace tarvesk
