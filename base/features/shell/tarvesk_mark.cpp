/*
 * Paints the brand mark as a fixed-size square widget and keeps the finished pixmap between
 * paints. A paint event takes the current accent and page colours, passes them with the width and
 * the screen ratio to the caching painter, and copies the result to the widget.
 */
#include "base/features/shell/tarvesk_mark.h"

#include "base/core/theme/signal_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tarvesk {

TarveskMark::TarveskMark(int size, QWidget* parent)
    : QWidget(parent),
      size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Tarvesk"));
    setAccessibleDescription(QStringLiteral("Tarvesk"));
}

void TarveskMark::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.drawPixmap(0, 0, painter_.picture(colors.accent, colors.page, width(), devicePixelRatioF()));
}

const QPixmap& TarveskMark::MarkPainter::picture(const QColor& background, const QColor& figure, int size,
                                                 qreal ratio) {
    // The pixmap is reused while all four inputs match; a theme change or a screen with another
    // ratio redraws it.
    if (!cached_.isNull() && background == background_ && figure == figure_ && size == size_ && ratio == ratio_) {
        return cached_;
    }
    background_ = background;
    figure_ = figure;
    size_ = size;
    ratio_ = ratio;

    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shapes below use a 100-unit grid: at size 50, u is 0.5 and the corner radius of 24
    // becomes 12 pixels.
    const qreal u = size / 100.0;
    p.scale(u, u);

    p.setBrush(background);
    p.drawRoundedRect(QRectF(0, 0, 100, 100), 24, 24);

    p.setBrush(figure);
    const QPolygonF building({{20, 76}, {20, 50}, {40, 38}, {40, 50}, {60, 38}, {60, 50}, {80, 38}, {80, 76}});
    p.drawPolygon(building);
    p.drawRect(QRectF(QPointF(26, 24), QPointF(35, 44)));
    p.drawEllipse(QPointF(34, 17), 4.5, 4.5);
    p.drawEllipse(QPointF(42, 12), 3, 3);

    // Painted in the background colour over the building, so it has to come after it.
    p.setBrush(background);
    p.drawRoundedRect(QRectF(QPointF(44, 60), QPointF(56, 76)), 2, 2);
    p.end();

    cached_ = pixmap;
    return cached_;
}

}  // namespace tarvesk
