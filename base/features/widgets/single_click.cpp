#include "base/features/widgets/single_click.h"

#include <QAbstractButton>
#include <QEvent>

namespace tarvesk {

SingleClick::SingleClick(QAbstractButton* button)
    : QObject(button) {
    button->installEventFilter(this);
}

SingleClick* SingleClick::attach(QAbstractButton* button) { return new SingleClick(button); }

bool SingleClick::eventFilter(QObject* watched, QEvent* event) {
    // Without its press the release that follows is no click either.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvesk
