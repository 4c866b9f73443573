/*
 * Filters a widget's events to run one action for a held left press or a context menu request. A
 * press starts a single-shot timer, which a move too far, a release, hiding or a change of the
 * enabled state stops. If it runs out, fire() runs the action, and the moves and the release that
 * follow are swallowed.
 */
#include "base/features/widgets/long_press.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

namespace tarvesk {

LongPress* LongPress::attach(QWidget* target, std::function<void(QPoint)> action) {
    return new LongPress(target, std::move(action));  // owned by the target
}

LongPress::LongPress(QWidget* target, std::function<void(QPoint)> action)
    : QObject(target),
      target_(target),
      action_(std::move(action)) {
    timer_.setSingleShot(true);
    timer_.setInterval(holdTime);
    connect(&timer_, &QTimer::timeout, this, &LongPress::fire);
    target->installEventFilter(this);
}

void LongPress::fire() {
    if (!target_ || !target_->isEnabled()) return;
    // Set before the action, so that a release arriving while the action runs is swallowed too.
    fired_ = true;
    // A held button must not click when it is let go.
    if (auto* button = qobject_cast<QAbstractButton*>(target_.data())) button->setDown(false);
    action_(pressedAt_);
}

bool LongPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        fired_ = false;
        pressedAt_ = mouse->position().toPoint();
        timer_.start();
        return false;
    }
    case QEvent::MouseMove: {
        if (fired_) return true;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // With a drag distance of 10, a move of 6 across and 5 down counts as 11 and ends the
        // hold.
        if (timer_.isActive() &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() > QApplication::startDragDistance()) {
            timer_.stop();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        timer_.stop();
        if (fired_) {
            fired_ = false;
            return true;  // the press was a long press, not a tap
        }
        return false;
    }
    case QEvent::ContextMenu: {
        // Without this, a hold under way would run the action a second time.
        timer_.stop();
        if (!target_->isEnabled()) return false;
        action_(static_cast<QContextMenuEvent*>(event)->pos());
        return true;
    }
    case QEvent::Hide:
    case QEvent::EnabledChange: timer_.stop(); return false;
    default: return false;
    }
}

}  // namespace tarvesk
