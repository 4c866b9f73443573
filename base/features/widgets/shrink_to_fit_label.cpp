/*
 * Paints the label's text itself instead of leaving it to QLabel, so that it can be scaled.
 * textSize() measures the text unscaled, scale() compares that with the contents rectangle, and
 * painting uses both. Nothing is cached, so a new text, font or size counts at the next paint.
 */
#include "base/features/widgets/shrink_to_fit_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace tarvesk {

ShrinkToFitLabel::ShrinkToFitLabel(const QString& text, TextRole role, QWidget* parent)
    : QLabel(text, parent) {
    setProperty("textStyle", textRoleName(role));
    setWordWrap(false);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ShrinkToFitLabel::setTextColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

QSizeF ShrinkToFitLabel::textSize() const {
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

qreal ShrinkToFitLabel::scale() const {
    const QSizeF needed = textSize();
    const QRect room = contentsRect();
    // An empty text has no width, and the division below needs one.
    if (needed.width() <= 0 || needed.height() <= 0) return 1.0;
    // The tighter side decides: a text of 200 x 20 in a room of 100 x 40 gives 0.5 and 2, so 0.5.
    return std::clamp(std::min(room.width() / needed.width(), room.height() / needed.height()), 0.0, 1.0);
}

QSize ShrinkToFitLabel::minimumSizeHint() const {
    const QSize full = sizeHint();
    // A layout may squeeze the label down to a quarter of its full size; with the full size as the
    // minimum there would be little to scale.
    return {full.width() / 4, full.height() / 4};
}

void ShrinkToFitLabel::paintEvent(QPaintEvent*) {
    const qreal factor = scale();
    const QSizeF needed = textSize() * factor;
    const QRect room = contentsRect();
    // This swaps left and right for a right-to-left label, so the tests below deal with real
    // sides.
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
    QPointF topLeft(room.left(), room.top());
    if (aligned & Qt::AlignHCenter) topLeft.rx() += (room.width() - needed.width()) / 2;
    if (aligned & Qt::AlignRight) topLeft.rx() += room.width() - needed.width();
    if (aligned & Qt::AlignVCenter) topLeft.ry() += (room.height() - needed.height()) / 2;
    if (aligned & Qt::AlignBottom) topLeft.ry() += room.height() - needed.height();

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_.value_or(palette().color(foregroundRole())));
    painter.setFont(font());
    // The offset is in label pixels, so it must come before the scaling, which would shrink it as
    // well.
    painter.translate(topLeft);
    painter.scale(factor, factor);
    painter.setLayoutDirection(layoutDirection());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    // The rectangle has the unscaled size, since the painter does the scaling; the alignment is
    // already in the offset.
    painter.drawText(QRectF(QPointF(0, 0), textSize()), text(), option);
}

}  // namespace tarvesk
