/*
 * Draws and handles a row of equal segments as one widget, with no child widgets. segmentRect() is
 * the one source of geometry: painting and hit testing both use it, so the right-to-left mirroring
 * there holds for both. A click or an arrow key goes through choose(), which sets the selection
 * and then emits the signal.
 */
#include "base/features/widgets/segmented_control.h"

#include "base/features/widgets/styling.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarvesk {

namespace {
constexpr int kHeight = 40;
constexpr int kPadding = 16;
}  // namespace

SegmentedControl::SegmentedControl(QStringList labels, QWidget* parent)
    : QWidget(parent),
      labels_(std::move(labels)) {
    setObjectName(QStringLiteral("SegmentedControl"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedControl::setSelected(int index) {
    // An index out of range is ignored, so the selection stays on a real segment as long as there
    // are labels.
    if (index < 0 || index >= labels_.size() || index == selected_) return;
    selected_ = index;
    update();
}

int SegmentedControl::segmentWidth() const {
    const QFontMetrics metrics(Styling::theme(this).font(TextRole::labelLarge));
    int widest = 0;
    for (const QString& label : labels_) widest = std::max(widest, metrics.horizontalAdvance(label));
    // Every segment is as wide as the widest label needs. Labels of 40, 60 and 50 pixels give 60 +
    // 32 = 92 each, 276 for the row.
    return widest + 2 * kPadding;
}

QSize SegmentedControl::sizeHint() const { return {segmentWidth() * int(labels_.size()), kHeight}; }

QRect SegmentedControl::segmentRect(int index) const {
    const int share = labels_.isEmpty() ? 0 : width() / int(labels_.size());
    const int fromStart = share * index;
    // Right to left, the first segment ends at the right edge: in a row 276 wide with shares of
    // 92, index 0 starts at 184 and index 2 at 0.
    const int left = layoutDirection() == Qt::RightToLeft ? width() - fromStart - share : fromStart;
    return {left, 0, share, height()};
}

void SegmentedControl::choose(int index) {
    if (index < 0 || index >= labels_.size()) return;
    // This is read before setSelected() overwrites the old index. The signal comes after it, so a
    // receiver that asks selected() gets the new one, and choosing the present segment again emits
    // nothing.
    const bool changed = index != selected_;
    setSelected(index);
    if (changed) emit chosen(index);
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < labels_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) choose(i);
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    // The arrows move in the reading direction: right to left, the left arrow goes to the next segment.
    const int forward = layoutDirection() == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right;
    const int back = layoutDirection() == Qt::RightToLeft ? Qt::Key_Right : Qt::Key_Left;
    if (event->key() == forward) {
        // There is no wrapping round: a step past either end is refused by the range check in
        // choose().
        choose(selected_ + 1);
    } else if (event->key() == back) {
        choose(selected_ - 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1-pixel pen on the pixel centres, so the outline stays sharp and
    // inside the widget.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = outline.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);

    painter.save();
    // The fill is a plain rectangle, and the clip rounds it where an end segment is selected. It
    // is lifted before the outline, which would otherwise lose its outer half.
    painter.setClipPath(shape);
    painter.fillRect(segmentRect(selected_), scheme.secondaryContainer);
    painter.restore();

    painter.setPen(QPen(scheme.outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    for (int i = 1; i < labels_.size(); ++i) {
        const QRect segment = segmentRect(i);
        // The line stands on the side facing the previous segment. QRect::right() is the last
        // pixel within, one less than the edge: a segment at 92, 92 wide, has right() 183, and its
        // neighbour starts at 184.
        const qreal x = layoutDirection() == Qt::RightToLeft ? segment.right() + 1 : segment.left();
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }

    painter.setFont(theme.font(TextRole::labelLarge));
    for (int i = 0; i < labels_.size(); ++i) {
        painter.setPen(i == selected_ ? scheme.onSecondaryContainer : scheme.onSurface);
        painter.drawText(segmentRect(i), Qt::AlignCenter, labels_[i]);
    }
    if (hasFocus()) {
        painter.setPen(QPen(scheme.primary, 2));
        painter.drawPath(shape);
    }
}

}  // namespace tarvesk
