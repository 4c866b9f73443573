/*
 * Turns mouse, key and hover events of one widget into tapped() and a hover or press tint, by
 * filtering the events before the widget handles them. The filter keeps the hover and press flags
 * and requests repaints; the widget's painting is expected to ask overlay() for the tint.
 */
#include "base/features/widgets/tappable.h"

#include "base/core/theme/signal_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tarvesk {

Tappable::Tappable(QWidget* target)
    : QObject(target),
      target_(target) {
    // Without this attribute Qt sends the widget no hover events, and the hover tint would never
    // show.
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
}

void Tappable::setActive(bool active) {
    active_ = active;
    target_->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    target_->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    target_->update();
}

QColor Tappable::overlay() const {
    // The flags can outlive a switch to inactive or disabled, so both states are checked here too.
    if (!active_ || !target_->isEnabled() || !(hovered_ || pressed_)) return Qt::transparent;
    QColor ink = SignalColors::of(target_).ink;
    ink.setAlphaF(pressed_ ? 0.12 : 0.08);
    return ink;
}

bool Tappable::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || !active_ || !target_->isEnabled()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        pressed_ = true;
        target_->update();
        // Consumed, so the widget's own press handler doesn't run as well.
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) return false;
        pressed_ = false;
        target_->update();
        // Releasing outside the widget ends the press without a tap.
        if (target_->rect().contains(mouse->position().toPoint())) emit tapped();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        emit tapped();
        return true;
    }
    case QEvent::HoverEnter:
        hovered_ = true;
        target_->update();
        return false;
    case QEvent::HoverLeave:
        hovered_ = false;
        // Leaving also drops the press, so a later release is not taken for a tap.
        pressed_ = false;
        target_->update();
        return false;
    default: return false;
    }
}

}  // namespace tarvesk
