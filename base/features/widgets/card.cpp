/*
 * Paints a rounded card from stored settings and leaves the tap handling to a Tappable, whose
 * signal is passed on as clicked(). Each appearance setter stores its value and asks for a
 * repaint. Painting goes in layers: background, then the tap overlay, then the outline on top.
 */
#include "base/features/widgets/card.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/tappable.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

constexpr qreal kRadius = 16;

}  // namespace

Card::Card(QWidget* parent, int inset)
    : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    tap_ = new Tappable(this);
    connect(tap_, &Tappable::tapped, this, &Card::clicked);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(inset, inset, inset, inset);
    body_->setSpacing(8);
}

void Card::setClickable(bool clickable) { tap_->setActive(clickable); }

bool Card::isClickable() const { return tap_->isActive(); }

void Card::setOutline(std::optional<QColor> color, int width) {
    outline_ = std::move(color);
    // Resetting the outline also drops its width back to 1, and a width of 0 or less is raised to
    // 1.
    outlineWidth_ = outline_ ? std::max(1, width) : 1;
    update();
}

void Card::setBackground(std::optional<QColor> color) {
    background_ = std::move(color);
    update();
}

void Card::setOpenEdges(bool top, bool bottom) {
    openTop_ = top;
    openBottom_ = bottom;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so the path is inset by half its width to stay inside the
    // widget. A width of 2 gives an inset of 1 and a path radius of 15, whose outer edge is again
    // 16.
    const qreal half = outlineWidth_ / 2.0;
    // An open edge's corners and outline lie beyond the widget, where nothing is painted.
    const qreal beyond = 2 * kRadius;
    const QRectF shape =
        QRectF(rect()).adjusted(half, openTop_ ? -beyond : half, -half, openBottom_ ? beyond : -half);
    QPainterPath path;
    path.addRoundedRect(shape, kRadius - half, kRadius - half);
    painter.fillPath(path, background_.value_or(palette().color(QPalette::Base)));
    painter.fillPath(path, tap_->overlay());
    QColor line = outline_.value_or(colors.hairline);
    // Focus recolours only the default hairline; an outline of the card's own keeps its colour.
    if (tap_->isActive() && hasFocus() && !outline_) line = colors.accent;
    painter.setPen(QPen(line, outlineWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace tarvesk
