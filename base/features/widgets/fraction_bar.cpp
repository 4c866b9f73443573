/*
 * Paints a rounded track and over it a fill as wide as the clamped fraction of the widget.
 * setFraction replaces fraction and colour together and schedules the repaint.
 */
#include "base/features/widgets/fraction_bar.h"

#include "base/core/theme/signal_colors.h"

#include <QPainter>

#include <algorithm>

namespace tarvesk {

FractionBar::FractionBar(double fraction, QColor color, QWidget* parent)
    : QWidget(parent),
      fraction_(std::clamp(fraction, 0.0, 1.0)),
      color_(std::move(color)) {
    setObjectName(QStringLiteral("FractionBar"));
    // Fixing the height also sets the minimum height, which sizeHint reports, so a height fixed
    // later by a caller reaches the hint too.
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FractionBar::setFraction(double fraction, QColor color) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    color_ = std::move(color);
    update();
}

void FractionBar::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(colors.track);
    painter.drawRoundedRect(rect(), radius, radius);
    const double filled = fraction_ * width();
    if (filled <= 0) return;
    // Right to left, the fill ends at the right edge: 0.25 of 200 pixels is 50 wide and starts at
    // 150.
    const double left = layoutDirection() == Qt::RightToLeft ? width() - filled : 0;
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(left, 0, filled, height()), radius, radius);
}

}  // namespace tarvesk
