/*
 * Turns an arc by a timer that runs only between the show and hide events, so a hidden spinner
 * causes no wake-ups. The angle is kept while hidden, and the turn goes on from there.
 */
#include "base/features/widgets/spinner.h"

#include "base/features/widgets/styling.h"

#include <QPainter>
#include <QTimer>

namespace tarvesk {

Spinner::Spinner(QWidget* parent, int size)
    : QWidget(parent),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("Spinner"));
    setFixedSize(size, size);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 0.6 seconds.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Styling::theme(this).scheme().primary, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles grow counter-clockwise, so the negated start turns the arc clockwise; it spans
    // 270 degrees.
    painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
}

}  // namespace tarvesk
