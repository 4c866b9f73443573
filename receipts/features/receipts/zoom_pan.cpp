/*
 * Keeps a scale and an offset for one widget and changes them from the widget's own wheel, pinch,
 * drag and resize events. The constructor installs the object as the target's event filter, and
 * eventFilter turns each handled event into zoomAt, panBy or set. Every change ends in set, which
 * holds the offset to the view when bounded, stores both values and passes them to the apply
 * callback.
 */
#include "receipts/features/receipts/zoom_pan.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarvesk {

ZoomPan::ZoomPan(QWidget* target, Options options, Apply apply)
    : QObject(target),
      target_(target),
      options_(options),
      apply_(std::move(apply)) {
    target->installEventFilter(this);
}

void ZoomPan::zoomAt(QPointF at, double factor) {
    // Clamped before the offset is worked out, so a zoom past the limit leaves the content where
    // it is.
    const double scale = std::clamp(scale_ * factor, options_.minScale, options_.maxScale);
    // The content point under `at` before the zoom stays under it after.
    const QPointF content = (at - offset_) / scale_;
    set(scale, at - content * scale);
}

void ZoomPan::panBy(QPointF delta) { set(scale_, offset_ + delta); }

void ZoomPan::reset() { set(1, QPointF()); }

void ZoomPan::set(double scale, QPointF offset) {
    // A view 400 wide at scale 2 allows x from -400 to 0. Below scale 1 the lower bound would
    // exceed the upper, which std::clamp forbids, so bounded needs minScale of at least 1.
    if (options_.bounded) {
        const QSizeF view = target_->size();
        offset.setX(std::clamp(offset.x(), view.width() * (1 - scale), 0.0));
        offset.setY(std::clamp(offset.y(), view.height() * (1 - scale), 0.0));
    }
    scale_ = scale;
    offset_ = offset;
    apply_(scale_, offset_);
}

bool ZoomPan::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint steps = wheel->angleDelta();
        if (options_.wheelScrolls && !(wheel->modifiers() & Qt::ControlModifier)) {
            // Touchpads may report pixels; otherwise a usual notch of 120 moves the content by 60.
            const QPoint pixels = wheel->pixelDelta().isNull() ? steps / 2 : wheel->pixelDelta();
            panBy(QPointF(pixels));
        } else {
            // One notch of 120 scales by about 1.2, and the same notch back undoes it exactly,
            // short of the limits.
            zoomAt(wheel->position(), std::pow(1.0015, steps.y()));
        }
        return true;
    }
    case QEvent::NativeGesture: {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture) return false;
        zoomAt(target_->mapFromGlobal(gesture->globalPosition()), 1 + gesture->value());
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        dragFrom_ = mouse->position();
        return true;  // the view takes the drag
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragFrom_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        panBy(mouse->position() - *dragFrom_);
        // Moved along with the pointer, so each move pans by the latest step and not by the whole
        // drag.
        dragFrom_ = mouse->position();
        return true;
    }
    case QEvent::MouseButtonRelease:
        dragFrom_.reset();
        return false;
    case QEvent::Resize:
        // The same offset may leave a gap in the new size, so it is clamped again.
        if (options_.bounded) set(scale_, offset_);
        return false;
    default:
        return false;
    }
}

}  // namespace tarvesk
