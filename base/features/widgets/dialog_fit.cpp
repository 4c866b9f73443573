/*
 * Keeps a dialog's size and position within the room its host window and screen allow. An event
 * filter, owned by the dialog, fits it directly when it is shown; later layout requests, from the
 * dialog or from the content of its scroll areas, are merged into one queued fit. The first fit
 * centres the dialog, and later ones start from where it stands.
 */
#include "base/features/widgets/dialog_fit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace tarvesk {
namespace {

constexpr qreal kHeightShare = 0.9;
constexpr int kMinimumHeight = 200;

// Moves the rectangle by as little as keeps it inside the area (its start corner wins when too big).
QRect _inside(QRect rect, const QRect& area) {
    // The left and top limits are applied last, which is why they win for an oversized rectangle.
    rect.moveRight(std::min(rect.right(), area.right()));
    rect.moveLeft(std::max(rect.left(), area.left()));
    rect.moveBottom(std::min(rect.bottom(), area.bottom()));
    rect.moveTop(std::max(rect.top(), area.top()));
    return rect;
}

}  // namespace

// Climbs through nested dialogs by their parents. A dialog without a parent ends the climb and is
// itself the host.
QWidget* DialogFit::hostWindow(const QWidget* context) {
    if (context == nullptr) return nullptr;
    QWidget* window = context->window();
    while (qobject_cast<QDialog*>(window) != nullptr && window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    return window;
}

QRect DialogFit::room(const QWidget* context) {
    const QWidget* host = hostWindow(context);
    const QScreen* screen = host != nullptr ? host->screen() : nullptr;
    const QRect free = screen != nullptr ? screen->availableGeometry() : QRect();
    if (host == nullptr) return free;
    QRect area = host->geometry();
    const int height = std::max(static_cast<int>(area.height() * kHeightShare), kMinimumHeight);
    // Takes the surplus off both ends, the odd pixel at the bottom: a height of 1001 becomes 900
    // by cutting 50 above and 51 below.
    area.adjust(0, (area.height() - height) / 2, 0, -(area.height() - height + 1) / 2);
    if (!free.isValid()) return area;
    const QRect both = area.intersected(free);
    // A host lying wholly outside the free area would leave no room, so the whole free area is
    // used instead.
    return both.isEmpty() ? free : both;
}

DialogFit::DialogFit(QDialog* dialog)
    : QObject(dialog),
      dialog_(dialog) {
    setObjectName(QStringLiteral("DialogFit"));
    dialog->installEventFilter(this);
}

// Looks at direct children only, so a dialog nested inside this one does not count as its own fit.
// Attaching twice has no effect.
void DialogFit::attach(QDialog* dialog) {
    if (dialog->findChild<DialogFit*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) new DialogFit(dialog);
}

// Looks for scroll areas again first, because content added since the dialog was shown is not
// watched yet. Does nothing for a dialog that was never attached.
void DialogFit::refit(QDialog* dialog) {
    if (auto* fit = dialog->findChild<DialogFit*>(QString(), Qt::FindDirectChildrenOnly)) {
        fit->watchContent();
        fit->schedule();
    }
}

void DialogFit::fitNow(QDialog* dialog) {
    if (auto* fit = dialog->findChild<DialogFit*>(QString(), Qt::FindDirectChildrenOnly); fit && dialog->isVisible())
        fit->fit();
}

bool DialogFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialog_ && event->type() == QEvent::Show) {
        watchContent();
        fit();
    } else if (event->type() == QEvent::LayoutRequest && dialog_->isVisible()) {
        // A scroll area does not pass its content's new size on by itself.
        if (auto* content = qobject_cast<QWidget*>(watched); content != nullptr && watched != dialog_) {
            // The content's parent is the viewport, and the viewport's parent is the scroll area.
            if (auto* scroll = qobject_cast<QScrollArea*>(content->parentWidget() != nullptr
                                                              ? content->parentWidget()->parentWidget()
                                                              : nullptr))
                scroll->updateGeometry();
        }
        schedule();
    }
    return QObject::eventFilter(watched, event);
}

void DialogFit::watchContent() {
    for (QScrollArea* scroll : dialog_->findChildren<QScrollArea*>()) {
        if (QWidget* content = scroll->widget()) {
            // Removing first keeps a single registration when the same content is met again.
            content->removeEventFilter(this);
            content->installEventFilter(this);
        }
    }
}

// However many requests arrive before the event loop runs, one fit follows. With this object as
// context, the queued call is dropped if the dialog is destroyed first; visibility is checked
// again because it may have been hidden meanwhile.
void DialogFit::schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            if (dialog_->isVisible()) fit();
        },
        Qt::QueuedConnection);
}

void DialogFit::fit() {
    const QRect area = room(dialog_->parentWidget());
    if (!area.isValid()) return;
    // The dialog's own minimum size takes precedence over the room, so the maximum never falls
    // below it.
    dialog_->setMaximumSize(area.size().expandedTo(dialog_->minimumSize()));
    // Brings the layout up to date before the size hint is read.
    if (QLayout* layout = dialog_->layout()) layout->activate();
    const QSize limit = dialog_->maximumSize();
    const QSize hint = dialog_->sizeHint().expandedTo(dialog_->minimumSize());
    const int width = std::min(hint.width(), limit.width());
    // Wrapped text grows taller as the width shrinks, so the height is asked for at the limited
    // width.
    const int height = dialog_->hasHeightForWidth() ? dialog_->heightForWidth(width) : hint.height();
    QRect frame = dialog_->geometry();
    frame.setSize(QSize(width, std::min(height, limit.height())));
    // This flag is never reset, so a dialog hidden and shown again keeps its place.
    if (!placed_) {
        const QWidget* host = hostWindow(dialog_->parentWidget());
        frame.moveCenter(host != nullptr ? host->geometry().center() : area.center());
        placed_ = true;
    }
    // Later it grows from where it stands, moved only as far as keeps it inside.
    dialog_->setGeometry(_inside(frame, area));
}

}  // namespace tarvesk
