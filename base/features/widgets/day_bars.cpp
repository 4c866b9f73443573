/*
 * Draws a small bar chart and answers hit tests against the same geometry. The columns set last
 * are kept as they are; the painted cells, the hit areas and the tool tips all derive from one
 * division of the widget's width, and bar heights are scaled against the largest count. Since
 * nothing is cached, a resize or a theme change is picked up at the next paint or query.
 */
#include "base/features/widgets/day_bars.h"

#include "base/features/widgets/styling.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace tarvesk {

namespace {
constexpr qreal kSideGap = 1;
constexpr qreal kBarLabelGap = 2;
constexpr qreal kCorner = 2;
}  // namespace

DayBars::DayBars(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DayBars"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

// The height is fixed and the width comes from the layout, so new columns need only a repaint, not
// a new layout.
void DayBars::setColumns(QList<DayBar> columns, std::optional<int> labelPixelSize) {
    columns_ = std::move(columns);
    labelPixelSize_ = labelPixelSize;
    update();
}

// Starts at 1 so that barRect() never divides by zero, even with no columns or only zero counts.
int DayBars::maxCount() const {
    int max = 1;
    for (const DayBar& column : columns_) max = std::max(max, column.count);
    return max;
}

int DayBars::labelHeight() const { return Styling::theme(this).textStyle(TextRole::labelSmall).lineHeight; }

// Mirrors the position for right-to-left layouts. With 7 columns in 70 pixels each share is 10:
// column 0 then starts at 60 and, less a gap of 1 on both sides, covers 61 to 69. In very narrow
// shares the width stops at 0 rather than going negative.
QRectF DayBars::columnRect(int column) const {
    const qreal share = columns_.isEmpty() ? 0 : qreal(width()) / columns_.size();
    const qreal fromStart = share * column;
    const qreal left = layoutDirection() == Qt::RightToLeft ? width() - fromStart - share : fromStart;
    return {left + kSideGap, 0, std::max<qreal>(share - 2 * kSideGap, 0), qreal(height())};
}

int DayBars::columnAt(const QPoint& point) const {
    for (int i = 0; i < columns_.size(); ++i) {
        // Adds the side gaps back so that neighbouring cells touch and a point between two bars
        // still finds a column.
        const QRectF cell = columnRect(i).adjusted(-kSideGap, 0, kSideGap, 0);
        if (cell.contains(point)) return i;
    }
    return -1;
}

QRectF DayBars::barRect(int column) const {
    if (column < 0 || column >= columns_.size() || columns_[column].count <= 0) return {};
    const QRectF cell = columnRect(column);
    const qreal base = height() - labelHeight() - kBarLabelGap;
    // Linear against the largest count: with counts 3 and 12, the bars are 3 * 56 / 12 = 14 and 56
    // pixels high.
    const qreal barHeight = qreal(columns_[column].count) * kBarHeight / maxCount();
    return {cell.left(), base - barHeight, cell.width(), barHeight};
}

bool DayBars::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int column = columnAt(help->pos());
        if (column >= 0) {
            // Passing the column's rectangle makes the tip disappear once the pointer leaves that
            // column.
            QToolTip::showText(help->globalPos(), columns_[column].tip, this, columnRect(column).toRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void DayBars::paintEvent(QPaintEvent*) {
    const AppTheme theme = Styling::theme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle small = theme.textStyle(TextRole::labelSmall);
    QFont labelFont = small.font();
    if (labelPixelSize_) labelFont.setPixelSize(*labelPixelSize_);
    // Must match the base line in barRect(), or labels and bars drift apart.
    const qreal base = height() - small.lineHeight - kBarLabelGap;

    for (int i = 0; i < columns_.size(); ++i) {
        const DayBar& column = columns_[i];
        const QRectF cell = columnRect(i);
        const QRectF bar = barRect(i);
        if (!bar.isEmpty()) {
            QPainterPath path;
            path.addRoundedRect(bar, kCorner, kCorner);
            // Only the top corners are round: square the bottom ones off again.
            path.addRect(QRectF(bar.left(), bar.bottom() - std::min(kCorner, bar.height()), bar.width(),
                                std::min(kCorner, bar.height())));
            // The two shapes overlap; the default odd-even rule would leave the overlap unfilled.
            path.setFillRule(Qt::WindingFill);
            painter.fillPath(path, theme.scheme().primary);
        }
        painter.setPen(small.color.isValid() ? small.color : theme.scheme().onSurfaceVariant);
        if (!column.countText.isEmpty()) {
            painter.setFont(small.font());
            // Without a bar, the count stands directly on the base line.
            const qreal top = (bar.isEmpty() ? base : bar.top()) - small.lineHeight;
            painter.drawText(QRectF(cell.left(), top, cell.width(), small.lineHeight), Qt::AlignCenter,
                             column.countText);
        }
        painter.setFont(labelFont);
        // The clip is undone after each label, since it would otherwise cut off the next column's
        // bar and count.
        painter.save();
        const QRectF label(cell.left(), base + kBarLabelGap, cell.width(), small.lineHeight);
        painter.setClipRect(label);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, column.label);
        painter.restore();
    }
}

}  // namespace tarvesk
