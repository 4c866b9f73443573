#include "base/features/widgets/card.h"

#include "base/core/theme/signal_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

constexpr qreal kRadius = 16;

}  // namespace

Card::Card(QWidget* parent, int inset) : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    setAttribute(Qt::WA_Hover);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(inset, inset, inset, inset);
    body_->setSpacing(8);
}

void Card::setClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void Card::setOutline(std::optional<QColor> color, int width) {
    outline_ = std::move(color);
    outlineWidth_ = outline_ ? std::max(1, width) : 1;
    update();
}

void Card::setBackground(std::optional<QColor> color) {
    background_ = std::move(color);
    update();
}

void Card::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = outlineWidth_ / 2.0;
    const QRectF shape = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(shape, kRadius - half, kRadius - half);
    painter.fillPath(path, background_.value_or(palette().color(QPalette::Base)));
    if (clickable_ && isEnabled() && (hovered_ || pressed_)) {
        QColor overlay = colors.ink;
        overlay.setAlphaF(pressed_ ? 0.12 : 0.08);
        painter.fillPath(path, overlay);
    }
    QColor line = outline_.value_or(colors.hairline);
    if (clickable_ && hasFocus() && !outline_) line = colors.accent;
    painter.setPen(QPen(line, outlineWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void Card::mousePressEvent(QMouseEvent* event) {
    if (!clickable_ || event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    if (!clickable_ || !pressed_ || event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void Card::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (clickable_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Card::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QFrame::leaveEvent(event);
}

}  // namespace tarvesk
