/*
 * Turns mouse input on a narrow strip into signals for resizing a column, without changing any
 * width itself. A left press stores the pointer position, moves report the difference from it, and
 * release or double click clears it. That optional position is the only state: while it is empty,
 * no drag is running.
 */
#include "receipts/features/receipts/column_resize_handle.h"

#include "base/core/theme/signal_colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarvesk {

ColumnResizeHandle::ColumnResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ColumnResizeHandle"));
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral(u"اسحب لتغيير العرض · نقرتان للملاءمة"));
    setToolTipDuration(-1);
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates, because the strip itself may move as the column changes width, which
    // would distort positions measured within it.
    lastX_ = qRound(event->globalPosition().x());
    event->accept();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!lastX_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const int x = qRound(event->globalPosition().x());
    const int dx = x - *lastX_;
    // Each report starts from the last position: a press at 100 and moves to 104 and 101 give 4
    // and -3.
    lastX_ = x;
    if (dx != 0) emit dragged(dx);
    event->accept();
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    lastX_.reset();
    QWidget::mouseReleaseEvent(event);
}

void ColumnResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Ends any drag, so moving before the second release does not resize the column just fitted.
    lastX_.reset();
    emit fitRequested();
    event->accept();
}

void ColumnResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Centres a 2 by 20 line: at width 12 and height 40 it starts at 5, 10.
    const QRect line((width() - 2) / 2, (height() - 20) / 2, 2, 20);
    painter.fillRect(line, SignalColors::of(this).border);
}

}  // namespace tarvesk
