/*
 * Paints a track, an arc and an icon from four stored values. The two show methods set all four
 * and ask for a repaint, so nothing of the former state is left over when the widget changes
 * between them.
 */
#include "base/features/widgets/progress_ring.h"

#include "base/features/widgets/styling.h"

#include <QPainter>

#include <algorithm>

namespace tarvesk {

namespace {
constexpr qreal kStroke = 5;
constexpr int kCentreIconSize = 18;
}  // namespace

ProgressRing::ProgressRing(QWidget* parent, int size)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ProgressRing"));
    setFixedSize(size, size);
}

void ProgressRing::showProgress(double fraction, const QColor& color, AppIcon icon) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    ring_ = true;
    color_ = color;
    icon_ = icon;
    update();
}

void ProgressRing::showIconOnly(const QColor& color, AppIcon icon) {
    // The fraction is reset too, so that fraction() does not go on telling the last progress.
    fraction_ = 0;
    ring_ = false;
    color_ = color;
    icon_ = icon;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen paints half its width to each side of the line, so the box is drawn in by 2.5 pixels
    // and 1 more to keep the stroke inside the widget. At size 40 the box is 33 wide.
    const QRectF box = QRectF(rect()).adjusted(kStroke / 2 + 1, kStroke / 2 + 1, -kStroke / 2 - 1, -kStroke / 2 - 1);
    if (ring_) {
        QPen track(Styling::theme(this).scheme().surfaceContainerHighest, kStroke);
        painter.setPen(track);
        painter.drawEllipse(box);
        if (fraction_ > 0) {
            QPen arc(color_, kStroke, Qt::SolidLine, Qt::RoundCap);
            // The start is twelve o'clock and the negative span runs clockwise: a fraction of 0.25
            // gives -1440, a quarter turn.
            painter.setPen(arc);
            // Qt counts angles counter-clockwise from three o'clock, in sixteenths of a degree.
            painter.drawArc(box, 90 * 16, -int(fraction_ * 360 * 16));
        }
    }
    const QPixmap icon = AppIcons::pixmap(icon_, kCentreIconSize, color_, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - kCentreIconSize) / 2.0, (height() - kCentreIconSize) / 2.0), icon);
}

}  // namespace tarvesk
