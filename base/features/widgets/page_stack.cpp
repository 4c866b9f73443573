/*
 * Keeps pages in the order they were pushed, the last index being the one on show. Keys and mouse
 * presses go through goBack(), which decides whether a pop is allowed; when it refuses, the event
 * goes on to the base class. Both push and pop hand the keyboard focus to the page that comes up,
 * so the next key press starts from there.
 */
#include "base/features/widgets/page_stack.h"

#include "base/features/widgets/app_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tarvesk {

PageStack::PageStack(QWidget* root, QWidget* parent)
    : QStackedWidget(parent) {
    setObjectName(QStringLiteral("PageStack"));
    addWidget(root);
}

PageStack* PageStack::of(const QWidget* context) {
    for (const QWidget* widget = context; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(widget))) return stack;
    }
    return nullptr;
}

void PageStack::push(QWidget* page) {
    addWidget(page);
    // The page's own bar (the first one, at its top) leads back.
    if (auto* bar = page->findChild<AppBar*>()) bar->showBackButton();
    setCurrentWidget(page);
    page->setFocus();
}

void PageStack::pop() {
    if (count() <= 1) return;
    // With three pages, index 2 is taken out and the count falls to 2, so index 1 is shown below.
    // The removal alone does not delete the page, and the deletion waits for the event loop
    // because the call may come from a button on that very page.
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
    currentWidget()->setFocus();
}

bool PageStack::goBack() {
    if (count() <= 1 || QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return false;
    pop();
    return true;
}

void PageStack::keyPressEvent(QKeyEvent* event) {
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool altLeft = event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier;
    if ((escape || altLeft) && goBack()) return;
    QStackedWidget::keyPressEvent(event);
}

void PageStack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton && goBack()) return;
    QStackedWidget::mousePressEvent(event);
}

}  // namespace tarvesk
